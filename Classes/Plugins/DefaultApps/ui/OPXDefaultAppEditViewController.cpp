/*
 * Shows the applications that can open one extension and lets a click on a row make one of them
 * the default. setDefaultObject stores the object and rebuilds the title, the note on related
 * extensions and the list; m_applications and the model are filled in the same order, so a clicked
 * row number indexes both. The click goes through columnChangeSelected to the update handler by
 * way of OPXOwnCopyQuestion, and changeFinished then moves the check or reports the reason. The
 * check lives in m_applications; the stored object is not altered here.
 */
#include "Classes/Plugins/DefaultApps/ui/OPXDefaultAppEditViewController.h"

#include "Classes/Plugins/DefaultApps/ui/OPXDefaultAppCells.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Alerts/OPXOwnCopyQuestion.h"
#include "core/ui/Alerts/QVAlertFactory.h"

#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// The link colour is read from the palette at the time of the call and written into the style
// sheet, so a later palette change needs another call.
void OPXMakeLinkButton(QPushButton *button, const QString &title, Qt::Alignment alignment)
{
    button->setText(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setUnderline(true);
    button->setFont(font);
    QString style = QStringLiteral("QPushButton { border: none; color: %1; }").arg(button->palette().color(QPalette::Link).name());
    if (alignment & Qt::AlignRight)
        style += QStringLiteral(" QPushButton { text-align: right; }");
    button->setStyleSheet(style);
}

// m_noAppsTitle is created with m_noAppsView as its parent, so that member has to stay declared
// before it in the class.
OPXDefaultAppEditViewController::OPXDefaultAppEditViewController(QWidget *parent)
    : QWidget(parent)
    , m_popoverTitle(new QLabel(this))
    , m_alsoChanges(new QLabel(this))
    , m_chooseOtherButton(new QPushButton(this))
    , m_tableView(new QTableView(this))
    , m_model(new QStandardItemModel(this))
    , m_noAppsView(new QWidget(this))
    , m_noAppsTitle(new QLabel(m_noAppsView))
{
    resize(360, 260);
    m_popoverTitle->setTextFormat(Qt::RichText);
    m_alsoChanges->setWordWrap(true);
    m_alsoChanges->hide();
    m_tableView->setModel(m_model);
    // A view does not own its delegate, so the table is passed as the parent that deletes it.
    m_tableView->setItemDelegate(new OPXDefaultAppEditPopoverCell(m_tableView));
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->setDefaultSectionSize(39);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Standard items are editable by default; without this a double click would open a text editor
    // on the name.
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_noAppsTitle->setText(tw::localizedString(QStringLiteral("No applications found for this file extension!")));
    m_noAppsTitle->setAlignment(Qt::AlignCenter);
    m_noAppsTitle->setWordWrap(true);
    auto *noApps = new QVBoxLayout(m_noAppsView);
    noApps->addWidget(m_noAppsTitle);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_popoverTitle);
    layout->addWidget(m_alsoChanges);
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_noAppsView, 1);
    layout->addWidget(m_chooseOtherButton, 0, Qt::AlignLeft);
    m_noAppsView->hide();
    OPXMakeLinkButton(m_chooseOtherButton, tw::localizedString(QStringLiteral("Choose other application…")));

    connect(m_chooseOtherButton, &QPushButton::clicked, this, &OPXDefaultAppEditViewController::chooseOtherAction);
    connect(m_tableView, &QTableView::clicked, this,
            [this](const QModelIndex &index) { columnChangeSelected(index.isValid() ? index.row() : -1); });
}

void OPXDefaultAppEditViewController::setDefaultObject(const QVDefaultAppObject &object)
{
    m_defaultObject = object;
    initialize();
}

// Builds one entry per supported path. Paths are compared in cleaned form, so
// /usr//share/a.desktop matches /usr/share/a.desktop, but links are not resolved. A default that
// is missing from the supported list gets no row of its own.
QList<OPXApplication> OPXDefaultAppEditViewController::appsForCurrentExtension() const
{
    QList<OPXApplication> applications;
    const QString defaultPath = m_defaultObject.defaultApplicationPath();
    for (const QString &path : m_defaultObject.supportedApplications()) {
        OPXApplication application(path, m_defaultObject.extension());
        if (!defaultPath.isEmpty())
            application.setIsDefaultApp(QDir::cleanPath(defaultPath) == QDir::cleanPath(path));
        applications.append(application);
    }
    return applications;
}

void OPXDefaultAppEditViewController::initialize()
{
    m_applications.clear();
    setupTitleWithFirstPart(tw::localizedString(QStringLiteral("Change File Association for:")),
                            m_defaultObject.extension().toUpper());
    // Files of the same type change with it: the chooser says which.
    QStringList others;
    // Related extensions jpg and jpe, for instance, end up in the note as ".jpg, .jpe".
    for (const QString &extension : m_defaultObject.extensionsChangedWith())
        others.append(QLatin1Char('.') + extension);
    m_alsoChanges->setText(others.isEmpty()
                               ? QString()
                               : tw::localizedString(QStringLiteral("The change also applies to %1 files, which are of "
                                                                    "the same type."))
                                     .arg(others.join(QStringLiteral(", "))));
    m_alsoChanges->setVisible(!others.isEmpty());
    QList<OPXApplication> applications = appsForCurrentExtension();
    // The default first, the others by name.
    std::stable_sort(applications.begin(), applications.end(), [](const OPXApplication &a, const OPXApplication &b) {
        // With Zed as the default and beta and Alpha beside it the order is Zed, Alpha, beta.
        // Names are compared when neither or both are the default, and equal names keep the order
        // of the supported list.
        if (a.isDefaultApp() != b.isDefaultApp())
            return a.isDefaultApp();
        return a.applicationName().compare(b.applicationName(), Qt::CaseInsensitive) < 0;
    });
    m_applications = applications;
    reloadList();
    // The table and the notice have the same stretch in the layout, so exactly one of them is
    // shown and takes the free space.
    m_tableView->setVisible(!m_applications.isEmpty());
    m_noAppsView->setVisible(m_applications.isEmpty());
}

// Rebuilds the rows from m_applications without sorting. Clearing also drops the view's selection.
// The model owns the appended items, and each carries its application for the cell to draw.
void OPXDefaultAppEditViewController::reloadList()
{
    m_model->clear();
    for (const OPXApplication &application : std::as_const(m_applications)) {
        auto *item = new QStandardItem(application.applicationName());
        item->setData(QVariant::fromValue(application), OPXApplicationRole);
        m_model->appendRow(item);
    }
}

void OPXDefaultAppEditViewController::setupTitleWithFirstPart(const QString &first, const QString &second)
{
    // The label shows rich text, so both parts are escaped; the width below is measured on the
    // unescaped text, which is what appears on screen.
    m_popoverTitle->setText(QStringLiteral("%1 <b>%2</b>").arg(first.toHtmlEscaped(), second.toHtmlEscaped()));
    QFont bold = m_popoverTitle->font();
    bold.setBold(true);
    const int width = QFontMetrics(m_popoverTitle->font()).horizontalAdvance(first + QLatin1Char(' '))
        + QFontMetrics(bold).horizontalAdvance(second);
    // At the starting width of 360 a title of 300 needs 340 and changes nothing, while one of 330
    // needs 370 and widens the view to that.
    if (width + 40 > this->width())
        resize(width + 40, height());
}

void OPXDefaultAppEditViewController::chooseOtherAction()
{
    if (m_chooseOtherHandler)
        m_chooseOtherHandler();
}

void OPXDefaultAppEditViewController::columnChangeSelected(int row)
{
    // Covers the -1 of an invalid index as well as a row past the end of the list.
    if (row < 0 || row >= m_applications.size())
        return;
    const QString path = m_applications.at(row).path();
    if (!m_updateHandler) {
        changeFinished(path, true, QString());
        return;
    }
    // The check shows only a change that was made.
    const UpdateHandler handler = m_updateHandler;
    // The change closure gets copies of the handler, path and extension and no pointer to the
    // chooser, so it does not depend on the chooser staying alive. The result closure does, and
    // checks the guarded pointer first.
    const QString extension = m_defaultObject.extension();
    QPointer<OPXDefaultAppEditViewController> self(this);
    OPXOwnCopyQuestion::run(
        [handler, path, extension](tw::UserFileChange &change) { return handler(path, extension, change); },
        [self, path](bool made, const QString &reason) {
            if (self)
                self->changeFinished(path, made, reason);
        });
}

void OPXDefaultAppEditViewController::changeFinished(const QString &path, bool made, const QString &reason)
{
    if (made) {
        // The path was taken from this same list, so an exact comparison finds it, and the check
        // leaves the earlier default in the same pass. The rows are not sorted again: the new
        // default stays where it was clicked until the next setDefaultObject.
        for (OPXApplication &application : m_applications)
            application.setIsDefaultApp(application.path() == path);
    }
    // Also done after a failed change: the rows are rebuilt from the unchanged flags, and the
    // clicked row loses its selection.
    reloadList();
    // A change the user declined says nothing more.
    if (!made && !reason.isEmpty())
        QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("The default application could not be changed."),
                                                       reason);
}
