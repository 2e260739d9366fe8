#include "QuickLook.h"

#include "Platform/Desktop/ui/QuickLookWindow.h"

#include <QPointer>
#include <QScreen>

namespace tw {

namespace {

QPointer<QuickLookWindow> &shared()
{
    static QPointer<QuickLookWindow> window;
    return window;
}

// One window for the whole application. It belongs to the caller's window so
// that it stays above it and stays usable while that window is modal; a
// caller in another window gets a new one.
QuickLookWindow *windowFor(QWidget *parent)
{
    QWidget *owner = parent ? parent->window() : nullptr;
    QPointer<QuickLookWindow> &window = shared();
    if (window && window->parentWidget() != owner) {
        delete window.data();
        window = nullptr;
    }
    if (!window) {
        window = new QuickLookWindow(owner);
        // A window of its own goes when closed; one that belongs to a caller's
        // window goes with that window.
        window->setAttribute(Qt::WA_DeleteOnClose, owner == nullptr);
        // Centred over the caller's window the first time.
        const QRect over = owner ? owner->frameGeometry()
                                 : (window->screen() ? window->screen()->availableGeometry() : QRect());
        if (over.isValid())
            window->move(over.center() - window->rect().center());
    }
    return window;
}

} // namespace

void showQuickLook(const QStringList &paths, QWidget *parent)
{
    QuickLookWindow *window = windowFor(parent);
    window->setPaths(paths);
    window->show();
    window->raise();
}

void toggleQuickLook(const QStringList &paths, QWidget *parent)
{
    if (isQuickLookVisible())
        closeQuickLook();
    else
        showQuickLook(paths, parent);
}

void quickLookSelectionChanged(const QStringList &paths)
{
    QuickLookWindow *window = shared();
    if (window && window->isVisible() && window->paths() != paths)
        window->setPaths(paths);
}

bool isQuickLookVisible()
{
    QuickLookWindow *window = shared();
    return window && window->isVisible();
}

void closeQuickLook()
{
    if (QuickLookWindow *window = shared())
        window->close();
}

} // namespace tw
