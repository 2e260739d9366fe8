/*
 * Drives a preferences window from one table of panes, which supplies the toolbar buttons, titles,
 * icons and first pane heights. A toolbar click or selectItem() leads to setUpWithIdentifier(),
 * which looks up the pane and passes it to setTitleAndView(); that changes the title, adjusts the
 * height, shows the pane and records the screen view. Panes start as placeholders and are swapped
 * through setPaneView(), which also records the height used at the next switch. The shared window
 * and the function that fills it live in function-local statics, so either can be set up first.
 */
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QActionGroup>
#include <QIcon>
#include <QToolBar>

#include <algorithm>

#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"

namespace {

// One row of the pane table. The label key serves both the toolbar button and the window title,
// and the height applies until setPaneView() replaces the placeholder.
struct ToolbarItem {
    QString identifier;
    QString labelKey;
    QString image;
    int placeholderHeight;
};

// Built on the first call and not changed afterwards, so the pointers that itemFor() returns into
// it stay valid.
const QList<ToolbarItem> &toolbarItems()
{
    static const QList<ToolbarItem> items = {
        {QStringLiteral("PreferencesGeneral"), QStringLiteral("QVPellamyPreferencesController.window.toolbarGeneralButton"),
         QStringLiteral("Status_24x24"), 202},
        {QStringLiteral("PreferencesBinaryCleanup"), QStringLiteral("44xx00xx44-name"),
         QStringLiteral("Binaries_cutter_icon24x24"), 260},
        {QStringLiteral("PreferencesDuplicatesFinder"),
         QStringLiteral("QVPellamyPreferencesController.window.toolbarDuplicatesButton"),
         QStringLiteral("Duplicates_clener_icon24x24"), 260},
        {QStringLiteral("PreferencesLanguageCleaner"),
         QStringLiteral("QVPellamyPreferencesController.window.toolbarLanguagesButton"),
         QStringLiteral("Language_cleaner_icon24x24"), 360},
    };
    return items;
}

// Returns null for an unknown identifier; callers use that as their test for a valid pane.
const ToolbarItem *itemFor(const QString &identifier)
{
    for (const ToolbarItem &item : toolbarItems()) {
        if (item.identifier == identifier)
            return &item;
    }
    return nullptr;
}

QWidget *placeholder(int height)
{
    auto *view = new QWidget;
    // The explicit resize marks the view as sized, so setPaneView() records this height instead of
    // the layout's minimum.
    view->resize(480, height);
    return view;
}

// A QPointer clears itself when the window is destroyed, so sharedInstance() then makes a new one
// instead of returning a dangling pointer.
QPointer<QVPellamyPreferencesWindow> &sharedWindow()
{
    static QPointer<QVPellamyPreferencesWindow> instance;
    return instance;
}

std::function<void(QVPellamyPreferencesWindow *)> &paneViewsMaker()
{
    static std::function<void(QVPellamyPreferencesWindow *)> maker;
    return maker;
}

} // namespace

QVPellamyPreferencesWindow *QVPellamyPreferencesWindow::sharedInstance()
{
    QPointer<QVPellamyPreferencesWindow> &instance = sharedWindow();
    if (!instance) {
        // The pointer is stored before the maker runs, so a maker that calls sharedInstance() gets
        // this window and does not create another.
        instance = new QVPellamyPreferencesWindow;
        if (paneViewsMaker())
            paneViewsMaker()(instance);
    }
    return instance;
}

// Does not create the window: with none yet, the maker just waits for sharedInstance().
void QVPellamyPreferencesWindow::setPaneViewsMaker(std::function<void(QVPellamyPreferencesWindow *)> maker)
{
    paneViewsMaker() = std::move(maker);
    if (sharedWindow() && paneViewsMaker())
        paneViewsMaker()(sharedWindow());
}

QVPellamyPreferencesWindow::QVPellamyPreferencesWindow(QWidget *parent)
    : QMainWindow(parent)
{
    m_toolbar = addToolBar(QStringLiteral("Preferences"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    for (const ToolbarItem &item : toolbarItems()) {
        QAction *action = m_toolbar->addAction(QIcon(QStringLiteral(":/images/") + item.image),
                                               tw::localizedString(item.labelKey));
        action->setCheckable(true);
        action->setData(item.identifier);
        m_group->addAction(action);
        m_items.insert(item.identifier, action);
        const QString identifier = item.identifier;
        connect(action, &QAction::triggered, this, [this, identifier]() { setUpWithIdentifier(identifier); });
        // m_tabViewItem is still null here, so the placeholders become children of the window
        // itself; showInContent() moves a pane into the content area when it is first shown.
        setPaneView(item.identifier, placeholder(item.placeholderHeight));
    }

    // The content area: one slot whose view is the pane shown. The window
    // keeps a fixed size that only pane switches change.
    m_tabViewItem = new QWidget(this);
    m_tabViewItem->setObjectName(QStringLiteral("tabViewItem"));
    m_emptyView = new QWidget(m_tabViewItem);
    setCentralWidget(m_tabViewItem);
    // Relies on the loop above having filled m_paneHeights. The content starts at 202, but no pane
    // is selected yet: the empty view is shown until an item is chosen.
    m_contentHeight = m_paneHeights.value(QStringLiteral("PreferencesGeneral"));
    showInContent(m_emptyView);
    setFixedSize(480, m_toolbar->sizeHint().height() + m_contentHeight);

    m_tracker = [](const QString &name) { trackScreenView(name); };
}

QVPellamyPreferencesWindow::~QVPellamyPreferencesWindow() = default;

QStringList QVPellamyPreferencesWindow::toolbarItemIdentifiers()
{
    QStringList identifiers;
    for (const ToolbarItem &item : toolbarItems())
        identifiers.append(item.identifier);
    return identifiers;
}

QString QVPellamyPreferencesWindow::labelKeyForIdentifier(const QString &identifier)
{
    const ToolbarItem *item = itemFor(identifier);
    return item ? item->labelKey : QString();
}

void QVPellamyPreferencesWindow::setScreenTracker(std::function<void(const QString &)> tracker)
{
    // An empty tracker becomes a function that does nothing, because track() calls m_tracker
    // without a test and calling an empty std::function throws.
    m_tracker = tracker ? std::move(tracker) : [](const QString &) {};
}

// An unknown identifier or a null view is ignored, and in that case the window does not take
// ownership of the view.
void QVPellamyPreferencesWindow::setPaneView(const QString &identifier, QWidget *view)
{
    if (!itemFor(identifier) || !view)
        return;
    QPointer<QWidget> old = m_panes.value(identifier);
    // A view never given a size (a new top-level widget reports 640 by 480)
    // takes the height its layout asks for.
    const int height = view->testAttribute(Qt::WA_Resized)
                           ? view->height()
                           : std::max(view->minimumHeight(), view->minimumSizeHint().height());
    m_paneHeights.insert(identifier, height);
    view->setParent(m_tabViewItem ? m_tabViewItem : static_cast<QWidget *>(this));
    // An explicit hide keeps the pane hidden when its parent is shown; otherwise Qt would show it
    // along with the window.
    view->hide();
    m_panes.insert(identifier, view);
    if (old && old != view) {
        if (m_current == old)
            showInContent(view);
        // Deletion waits for the event loop, so a pane may be replaced from within one of its own
        // signal handlers.
        old->deleteLater();
    }
}

// Sizes the view from m_contentHeight, so a height change has to come first. The call to show()
// must follow setParent(), which hides a widget when it gives it a new parent.
void QVPellamyPreferencesWindow::showInContent(QWidget *view)
{
    if (m_current && m_current != view)
        m_current->hide();
    view->setParent(m_tabViewItem);
    view->setGeometry(0, 0, width(), m_contentHeight);
    view->show();
    m_current = view;
}

QWidget *QVPellamyPreferencesWindow::paneView(const QString &identifier) const
{
    return m_panes.value(identifier);
}

void QVPellamyPreferencesWindow::selectItem(const QString &identifier)
{
    if (QAction *item = m_items.value(identifier))
        item->setChecked(true);
    // setChecked() does not emit triggered, the signal connected to the pane switch, so the switch
    // is made directly.
    setUpWithIdentifier(identifier);
}

void QVPellamyPreferencesWindow::showWithItem(const QString &identifier)
{
    selectItem(identifier);
    // Only a hidden window is placed; one already open stays where the user put it. With no other
    // active window to centre over, the position is left alone.
    if (!isVisible()) {
        QWidget *anchor = QApplication::activeWindow();
        if (anchor && anchor != this) {
            const QRect screen = anchor->screen() ? anchor->screen()->availableGeometry() : QRect();
            move(centredOver(anchor->frameGeometry(), frameGeometry().size(), screen));
        }
    }
    show();
    raise();
    activateWindow();
}

QPoint QVPellamyPreferencesWindow::centredOver(const QRect &anchor, const QSize &size, const QRect &screen)
{
    // For an anchor at (100, 100) of 1000 by 700 and a window of 480 by 260, the corner is (100 +
    // 260, 100 + 220) = (360, 320).
    QPoint corner(anchor.x() + (anchor.width() - size.width()) / 2, anchor.y() + (anchor.height() - size.height()) / 2);
    if (screen.isValid()) {
        // QRect::right() is one less than left plus width, hence the + 1: on a screen 1440 wide
        // starting at 0, x is kept between 0 and 960. The inner qMax covers a window larger than
        // the screen, whose left and top edges then stay visible.
        corner.setX(qBound(screen.left(), corner.x(), qMax(screen.left(), screen.right() + 1 - size.width())));
        corner.setY(qBound(screen.top(), corner.y(), qMax(screen.top(), screen.bottom() + 1 - size.height())));
    }
    return corner;
}

void QVPellamyPreferencesWindow::setUpWithIdentifier(const QString &identifier)
{
    const ToolbarItem *item = itemFor(identifier);
    if (!item)
        return;
    // Set before the switch because track() reports this identifier through screenName().
    m_selectedIdentifier = identifier;
    setTitleAndView(tw::localizedString(item->labelKey), m_panes.value(identifier));
}

void QVPellamyPreferencesWindow::setTitleAndView(const QString &title, QWidget *view)
{
    // The title decides whether the pane is already shown, so the panes' translated labels must
    // differ from one another. A null view, such as a pane destroyed elsewhere, leaves the window
    // as it is.
    if (windowTitle() == title || !view)
        return;
    setWindowTitle(title);
    // The old pane is hidden before the height changes, and the new one is shown only after it,
    // when m_contentHeight is right for it.
    showInContent(m_emptyView);
    changeWindowHeight(m_paneHeights.value(m_panes.key(view), view->height()));
    showInContent(view);
    track();
}

void QVPellamyPreferencesWindow::changeWindowHeight(int paneHeight)
{
    // The content area takes the pane's height; the window's top-left corner
    // stays where it is.
    const int delta = m_contentHeight - paneHeight;
    m_contentHeight = paneHeight;
    // Going from a height of 202 to 360 gives a delta of -158, so the window grows by 158 and the
    // toolbar's share is unchanged.
    setFixedSize(width(), height() - delta);
    m_emptyView->setGeometry(0, 0, width(), m_contentHeight);
}

void QVPellamyPreferencesWindow::track()
{
    m_tracker(screenName());
}
