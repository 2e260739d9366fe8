#pragma once
// One language the languages cleaner offers: its display name, and per
// application the localisation folders of that language (entries of
// QVApplicationLocalizationFile). Its size is the sum of its entries' sizes,
// recomputed by calculateSize(). Its URL ("/LanguageClenupGeneratedPath/<name>")
// names no real file; it only gives the item its identity.
//
// The scan thread keeps adding entries after the item has reached the main
// thread; the entry list is changed and read under the item's own lock.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"
#include "QVApplicationLocalizationFile.h"

#include <QList>

class QVLanguageObject : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<QVLanguageObject>;

    // Marked, with the name and its generated URL.
    explicit QVLanguageObject(const QString &name);

    static QUrl generateURLWithLanguageName(const QString &name);

    QList<QVApplicationLocalizationFile::Ptr> localizedApps() const;
    // The entry of this application (URLs compared ignoring case), created and
    // added when missing.
    QVApplicationLocalizationFile::Ptr localizationFileAtUrl(const QUrl &applicationURL);
    void addLocalizationApp(const QVApplicationLocalizationFile::Ptr &entry);
    void removeLocalizedApp(const QVApplicationLocalizationFile::Ptr &entry);
    // size() := the sum of the entries' folder sizes.
    void calculateSize();

    // "<name> - size: <size>\r" then "        <entry>\r" per entry.
    QString description() const;

    // The flag image of a language name in the main bundle's "Flags.bundle"
    // (its "languages" image when there is no flag); empty without the bundle.
    static QString iconForName(const QString &name);

private:
    mutable QMutex m_appsMutex;
    QList<QVApplicationLocalizationFile::Ptr> m_localizedApps;
};
