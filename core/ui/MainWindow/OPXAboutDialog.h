#pragma once
// The About box: the product's icon, name, version and build (read from the
// bundle's Info.plist), a one-line description and its web page. A small,
// fixed-size dialog; main thread.

#include <QDialog>
#include <QUrl>
#include <QVariantMap>

class QLabel;

class OPXAboutDialog : public QDialog {
    Q_OBJECT
public:
    // `info` is an Info.plist dictionary (CFBundleDisplayName or
    // CFBundleName, CFBundleShortVersionString, CFBundleVersion).
    explicit OPXAboutDialog(const QVariantMap &info, QWidget *parent = nullptr);

    QString nameText() const;
    QString versionText() const;
    QString descriptionText() const;
    static QUrl webPage();

    // "Version 1.0 (100)"; the build alone or the version alone when the
    // other is missing.
    static QString versionTextFor(const QVariantMap &info);
    static QString nameFor(const QVariantMap &info);

private:
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_version;
    QLabel *m_description;
    QLabel *m_link;
};
