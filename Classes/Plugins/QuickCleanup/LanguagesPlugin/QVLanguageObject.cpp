/*
 * Collects one language's localisation folders by application and sums their sizes. Folders are
 * recorded on the entry that localizationFileAtUrl() finds or creates, and the item's own size
 * stays as it was until calculateSize() runs again. m_appsMutex guards the list while the entries
 * lock their own fields, so summing and printing walk a copy of the list and do not hold the list
 * lock meanwhile.
 */
#include "QVLanguageObject.h"

#include "Common/LUNByteCountFormatter.h"
#include "OPXLanguageNames.h"
#include "Platform/Foundation/Bundle.h"

QVLanguageObject::QVLanguageObject(const QString &name)
{
    setName(name);
    setURL(generateURLWithLanguageName(name));
    setCheckState(Checked);
}

QUrl QVLanguageObject::generateURLWithLanguageName(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral("/LanguageClenupGeneratedPath/") + name);
}

QList<QVApplicationLocalizationFile::Ptr> QVLanguageObject::localizedApps() const
{
    QMutexLocker lock(&m_appsMutex);
    return m_localizedApps;
}

QVApplicationLocalizationFile::Ptr QVLanguageObject::localizationFileAtUrl(const QUrl &applicationURL)
{
    // The search and the append happen under one lock, so two threads asking for the same new
    // application get one entry. Case is ignored: URLs ending in "Example.app" and "example.app"
    // share it.
    const QString wanted = applicationURL.toString();
    QMutexLocker lock(&m_appsMutex);
    for (auto it = m_localizedApps.crbegin(); it != m_localizedApps.crend(); ++it) {
        if ((*it)->urlToApp().toString().compare(wanted, Qt::CaseInsensitive) == 0)
            return *it;
    }
    auto entry = std::make_shared<QVApplicationLocalizationFile>(applicationURL);
    entry->setLanguageName(name());
    m_localizedApps.append(entry);
    return entry;
}

void QVLanguageObject::addLocalizationApp(const QVApplicationLocalizationFile::Ptr &entry)
{
    QMutexLocker lock(&m_appsMutex);
    m_localizedApps.append(entry);
}

void QVLanguageObject::removeLocalizedApp(const QVApplicationLocalizationFile::Ptr &entry)
{
    QMutexLocker lock(&m_appsMutex);
    // Equality is by application URL, so this drops every entry with that URL, not just the object
    // passed in.
    m_localizedApps.removeIf([&entry](const QVApplicationLocalizationFile::Ptr &candidate) { return *candidate == *entry; });
}

void QVLanguageObject::calculateSize()
{
    quint64 total = 0;
    for (const auto &entry : localizedApps())
        total += entry->lprojDirectoriesSize();
    setSize(total);
}

QString QVLanguageObject::description() const
{
    QString text = QStringLiteral("%1 - size: %2\r").arg(name(), LUNByteCountFormatter::stringFromByteCount(qint64(size()), 0));
    for (const auto &entry : localizedApps())
        text += QStringLiteral("        %1\r").arg(entry->description());
    return text;
}

QString QVLanguageObject::iconForName(const QString &name)
{
    const QString flagsPath = tw::Bundle::mainBundle().pathForResource(QStringLiteral("Flags"), QStringLiteral("bundle"));
    if (flagsPath.isEmpty())
        return {};
    QString identifier = OPXLanguageNames::canonicalLocaleIdentifier(name);
    const QStringList available = OPXLanguageNames::availableLocaleIdentifiers();
    // The name gave no known locale code, so it is tried as a display name next; the first locale
    // that matches wins.
    if (!available.contains(identifier)) {
        QString found;
        for (const QString &candidate : available) {
            if (OPXLanguageNames::displayName(candidate) == name) {
                found = candidate;
                break;
            }
        }
        if (found.isEmpty()) {
            // No locale has this display name, so its first word is tried alone, capitalised:
            // "norwegian (old)" gives "Norwegian".
            QString word = name.section(QLatin1Char(' '), 0, 0);
            if (!word.isEmpty())
                word[0] = word[0].toUpper();
            found = OPXLanguageNames::canonicalLocaleIdentifier(word);
        }
        identifier = found;
    }
    const tw::Bundle flags(flagsPath);
    for (const QString &type : {QStringLiteral("png"), QStringLiteral("tiff"), QStringLiteral("icns")}) {
        const QString image = flags.pathForResource(identifier, type);
        if (!image.isEmpty())
            return image;
    }
    return flags.pathForResource(QStringLiteral("languages"), QStringLiteral("png"));
}
