/*
 * Shows the icon, name, size and path of one item and can reveal it in the file viewer.
 * setRepresentedObject() stores the item and refreshes the labels at once; when asked to count, it
 * has the folder size worked out on a secondary queue and takes the result back on the main
 * thread. updateInterface() fills the widgets from the stored members, so these must be set before
 * it is called. m_generation tells a late result from the current one.
 */
#include "core/ui/Browser/QVBrowserPreviewViewController.h"

#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/LaunchServices/Workspace.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/ui/Controls/OPXWrappingLabel.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QVBrowserPreviewViewController::QVBrowserPreviewViewController(QWidget *parent)
    : QWidget(parent)
    , m_iconView(new QLabel(this))
    , m_nameLabel(new OPXWrappingLabel(this))
    , m_sizeLabel(new OPXWrappingLabel(this))
    , m_pathLabel(new OPXWrappingLabel(this))
    , m_revealButton(new QPushButton(tw::localizedString(QStringLiteral("Reveal in Finder")), this))
{
    setFixedWidth(kWidth);
    m_iconView->setAlignment(Qt::AlignCenter);
    m_iconView->setMinimumHeight(72);
    // The titles keep their widths; a long name or path takes more lines.
    auto *form = new QFormLayout;
    form->addRow(tw::localizedString(QStringLiteral("Name:")), m_nameLabel);
    form->addRow(tw::localizedString(QStringLiteral("Size:")), m_sizeLabel);
    form->addRow(tw::localizedString(QStringLiteral("Path:")), m_pathLabel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_iconView);
    layout->addLayout(form);
    layout->addWidget(m_revealButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(m_revealButton, &QPushButton::clicked, this, &QVBrowserPreviewViewController::revealInFinder);
    updateInterface();
}

void QVBrowserPreviewViewController::setRepresentedObject(const QVBrowserPreviewItem &item, const QIcon &icon,
                                                         bool countSize, const QString &name)
{
    m_item = item;
    m_icon = icon;
    m_name = name;
    // A new number makes earlier counts stale: if A started as 1 and B is now 2, A's result is
    // dropped and A keeps its old size. The count itself is not cancelled.
    const quint64 generation = ++m_generation;
    // Without a path there is nothing to count, so the item's own size is shown.
    m_counting = countSize && item && !item.path().isEmpty();
    updateInterface();
    if (!m_counting)
        return;
    // The view may be destroyed while the count runs; the guard is tested only back on the main
    // thread.
    QPointer<QVBrowserPreviewViewController> guard(this);
    // Read here so that the worker needs only the string and doesn't call into the item.
    const QString path = item.path();
    secondaryQueue().addOperationWithBlock([guard, item, path, generation] {
        const quint64 size = lun_folderSize(path);
        tw::dispatch::mainAsync([guard, item, size, generation] {
            if (!guard || guard->m_generation != generation)
                return; // another item is shown by now
            item.setSize(size);
            guard->m_counting = false;
            guard->updateInterface();
            // Sent last, so a listener that reads sizeText() gets the counted size.
            emit guard->sizeCounted();
        });
    });
}

QString QVBrowserPreviewViewController::nameText() const
{
    return m_nameLabel->text();
}

QString QVBrowserPreviewViewController::sizeText() const
{
    return m_sizeLabel->text();
}

QString QVBrowserPreviewViewController::pathText() const
{
    return m_pathLabel->text();
}

bool QVBrowserPreviewViewController::canReveal() const
{
    return m_revealButton->isEnabled();
}

void QVBrowserPreviewViewController::updateInterface()
{
    m_iconView->setPixmap(m_icon.isNull() ? QPixmap() : m_icon.pixmap(64, 64));
    if (!m_item) {
        m_nameLabel->clear();
        m_sizeLabel->clear();
        m_pathLabel->clear();
        m_revealButton->setEnabled(false);
        return;
    }
    const QString path = m_item.path();
    const QString fileName = QFileInfo(path).fileName();
    // A given name wins, then the file name, then the path: "/tmp/a.txt" gives "a.txt", while
    // "/tmp/" has no file name part and is shown whole.
    m_nameLabel->setText(!m_name.isEmpty() ? m_name : fileName.isEmpty() ? path : fileName);
    m_sizeLabel->setText(m_counting ? QStringLiteral("…")
                                    : LUNByteCountFormatter::stringFromByteCount(qint64(m_item.size()), 0));
    m_pathLabel->setText(path);
    m_revealButton->setEnabled(!path.isEmpty());
}

void QVBrowserPreviewViewController::revealInFinder()
{
    if (m_item && !m_item.path().isEmpty())
        tw::Workspace::shared()->activateFileViewerSelectingFiles({m_item.path()});
}
