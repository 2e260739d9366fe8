/*
 * Fills a fixed-size dialog once, in its constructor, from an Info.plist dictionary. The static
 * helpers turn that dictionary into the name and version texts, with fallbacks for missing
 * entries, and the labels keep the results. The text accessors read the labels back, so they
 * return what is on display.
 */
#include "core/ui/MainWindow/OPXAboutDialog.h"

#include "Platform/Foundation/StringTable.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXNamedImage.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}
} // namespace

OPXAboutDialog::OPXAboutDialog(const QVariantMap &info, QWidget *parent)
    : QDialog(parent)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(nameFor(info), this))
    , m_version(new QLabel(versionTextFor(info), this))
    , m_description(new QLabel(loc("Cleans up, frees disk space and keeps your computer tidy."), this))
    , m_link(new QLabel(this))
{
    // The placeholder is filled after translation, so a translation may put the name anywhere in
    // the title.
    setWindowTitle(loc("About %@").replace(QStringLiteral("%@"), nameFor(info)));
    m_icon->setPixmap(OPXIconNamed(QStringLiteral("AppIcon")).pixmap(96, 96));
    QFont big = m_name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    m_name->setFont(big);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setWordWrap(true);
    const QString page = webPage().toString();
    // Both markers are filled by one arg() call, so percent escapes in the address, such as %20,
    // are not mistaken for markers. Escaping keeps characters such as & from breaking the markup.
    m_link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(page.toHtmlEscaped(), page.toHtmlEscaped()));
    m_link->setOpenExternalLinks(true);
    m_link->setTextInteractionFlags(Qt::TextBrowserInteraction);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 16);
    layout->setSpacing(8);
    for (QLabel *label : {m_icon, m_name, m_version, m_description, m_link}) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    layout->addSpacing(8);
    layout->addWidget(buttons);
    setFixedWidth(380);
    // Taken last, since the size hint counts the widgets already in the layout.
    setFixedHeight(sizeHint().height());
}

// A missing key and an empty value count alike: CFBundleDisplayName wins, then CFBundleName, then
// the product constant.
QString OPXAboutDialog::nameFor(const QVariantMap &info)
{
    for (const char *key : {"CFBundleDisplayName", "CFBundleName"}) {
        const QString name = info.value(QString::fromLatin1(key)).toString();
        if (!name.isEmpty())
            return name;
    }
    return kOPXProductName;
}

// With neither entry the result is empty, and the version label stays in the layout without text.
QString OPXAboutDialog::versionTextFor(const QVariantMap &info)
{
    const QString version = info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    const QString build = info.value(QStringLiteral("CFBundleVersion")).toString();
    if (!version.isEmpty() && !build.isEmpty())
        return loc("Version %1 (%2)").arg(version, build);
    if (!version.isEmpty())
        return loc("Version %1").arg(version);
    if (!build.isEmpty())
        return loc("Build %1").arg(build);
    return {};
}

QString OPXAboutDialog::nameText() const { return m_name->text(); }
QString OPXAboutDialog::versionText() const { return m_version->text(); }
QString OPXAboutDialog::descriptionText() const { return m_description->text(); }

// Dropping the file name and the slash before it turns a path such as /app/download.html into
// /app.
QUrl OPXAboutDialog::webPage()
{
    // The product's page: the download page's folder.
    return KZPPathController::downloadPageURL().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}
