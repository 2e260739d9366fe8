#pragma once
// Bundles: a folder "X.app" (or any bundle-shaped folder) with
// Contents/Info.plist, Contents/MacOS/<executable> and Contents/Resources,
// whose Resources hold <lang>.lproj folders of localised resources and string
// tables. A folder without "Contents" is read as a flat bundle (Info.plist
// and resources at its top).
//
// Bundle is a cheap value: copies share one cache of the information
// dictionary and the string tables, filled on first use. Thread-safe.
// Queries on a bundle whose folder does not exist answer empty values.

#include "Platform/Foundation/StringTable.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace tw {

class Bundle {
public:
    Bundle() = default;
    explicit Bundle(const QString &path);

    // The bundle of the running program: "<bundle>" for an executable at
    // "<bundle>/Contents/MacOS/<exe>", else the executable's folder.
    static Bundle mainBundle();
    // Tests and tools: use this folder as the main bundle (empty: back to the
    // executable's bundle).
    static void setMainBundlePath(const QString &path);
    // The bundle folder that holds an executable, by the rule above.
    static QString bundlePathForExecutable(const QString &executablePath);

    bool isValid() const;
    QString bundlePath() const;
    QString bundleIdentifier() const;
    QVariantMap infoDictionary() const;
    // The localised value (InfoPlist.strings of the preferred localisation)
    // when there is one, else the information dictionary's.
    QVariant objectForInfoDictionaryKey(const QString &key) const;

    QString contentsPath() const;
    QString infoPlistPath() const;
    // Contents/MacOS/<CFBundleExecutable>; empty when it does not exist.
    QString executablePath() const;
    QString resourcePath() const;
    QString sharedFrameworksPath() const;
    QString privateFrameworksPath() const;
    QString builtInPlugInsPath() const;

    // "<name>.<type>" (or "<name>" when type is empty) in the resources,
    // then in the <lang>.lproj folders of the preferred localisations.
    // Empty when not found.
    QString pathForResource(const QString &name, const QString &type,
                            const QString &subdirectory = QString()) const;
    QStringList pathsForResourcesOfType(const QString &type, const QString &subdirectory = QString()) const;

    // The .lproj folders present (names without the suffix).
    QStringList localizations() const;
    // The user's languages that the bundle has, then the development region
    // ("en" when the bundle names none). The user's languages are those of
    // the default QLocale.
    QStringList preferredLocalizations() const;

    // The translation from <lang>.lproj/<table>.strings ("Localizable" when
    // table is empty), trying the preferred localisations in order; when none
    // has the key: value if not empty, else the key.
    QString localizedString(const QString &key, const QString &table = QString()) const;
    QString localizedString(const QString &key, const QString &value, const QString &table) const;
    StringTable stringTable(const QString &table, const QString &localization) const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};

} // namespace tw
