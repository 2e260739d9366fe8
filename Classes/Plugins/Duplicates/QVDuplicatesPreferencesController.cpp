/*
 * Moves the Duplicates settings between the size field, the ignore list and the stored defaults.
 * Construction loads the record into m_data; an edit changes that record in place and then writes
 * the whole of it with saveSettings. The size goes in through integerValueOfText and
 * factorForUnitIndex and comes back through fileSizeText, which divides by the same factor.
 * m_selectedUnitIndex is kept apart from the stored unit, which may lie outside the known ones.
 */
#include "QVDuplicatesPreferencesController.h"

#include "Platform/Foundation/UserDefaults.h"

#include <QLocale>
#include <limits>

QVDuplicatesPreferencesController::QVDuplicatesPreferencesController(QObject *parent)
    : QVDuplicatesPreferencesController(tw::UserDefaults::standard(), parent)
{
}

QVDuplicatesPreferencesController::QVDuplicatesPreferencesController(tw::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    readAndSetSettingsFromSavedSettings();
}

QStringList QVDuplicatesPreferencesController::unitKeys()
{
    // The order is the unit index: position 2, MB, goes with the factor 1000 squared, and
    // kUnitCount must match the length.
    return {QStringLiteral("bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
            QStringLiteral("TB")};
}

qint64 QVDuplicatesPreferencesController::factorForUnitIndex(quint64 index)
{
    qint64 factor = 1;
    for (quint64 i = 0; i < index; ++i) {
        // Tested before the multiplication, so that it cannot overflow: index 6 still gives 10^18,
        // index 7 and above stop here with the maximum.
        if (factor > std::numeric_limits<qint64>::max() / 1000)
            return std::numeric_limits<qint64>::max();
        factor *= 1000;
    }
    return factor;
}

qint64 QVDuplicatesPreferencesController::integerValueOfText(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        // Asks whether value * 10 + digit would pass the maximum without computing it:
        // 922337203685477580 followed by 7 just fits, followed by 8 it becomes the maximum.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            value = std::numeric_limits<qint64>::max();
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? 0 : value;
}

void QVDuplicatesPreferencesController::readAndSetSettingsFromSavedSettings()
{
    m_data = QVDuplicatesPreferencesData::fromArchivedData(m_defaults.dataForKey(kDefaultsKey));
    if (!m_data) {
        m_data = std::make_shared<QVDuplicatesPreferencesData>();
        m_data->setMinFileSizeInBytes(1000);
    }
    if (m_data->fileSizeUnitIndex() < quint64(kUnitCount))
        m_selectedUnitIndex = int(m_data->fileSizeUnitIndex());
    emit settingsChanged();
}

void QVDuplicatesPreferencesController::saveSettings()
{
    m_defaults.setObject(kDefaultsKey, m_data->archivedData());
    m_defaults.synchronize();
}

QString QVDuplicatesPreferencesController::fileSizeText() const
{
    const double shown = double(m_data->minFileSizeInBytes()) / double(factorForUnitIndex(m_data->fileSizeUnitIndex()));
    QLocale c = QLocale::c();
    // Group separators must stay out, because integerValueOfText stops at the first other
    // character and would read "1,500" as 1.
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    return c.toString(shown, 'f', QLocale::FloatingPointShortest);
}

void QVDuplicatesPreferencesController::calculateMinFileSizeInfo(const QString &fieldText, int unitIndex)
{
    const quint64 unit = unitIndex < 0 ? 0 : quint64(unitIndex);
    m_data->setFileSizeUnitIndex(unit);
    if (unit < quint64(kUnitCount))
        m_selectedUnitIndex = int(unit);
    const qint64 value = integerValueOfText(fieldText);
    const qint64 factor = factorForUnitIndex(unit);
    // The factor is at least 1, so the division is defined. 10000000 TB exceeds 9223372, the most
    // that fits, and is stored as the maximum.
    const qint64 bytes = value > std::numeric_limits<qint64>::max() / factor ? std::numeric_limits<qint64>::max()
                                                                             : value * factor;
    m_data->setMinFileSizeInBytes(bytes);
    saveSettings();
}

QString QVDuplicatesPreferencesController::controlTextDidEndEditing(const QString &fieldText, int unitIndex)
{
    const QString text = fieldText.isEmpty() ? QStringLiteral("0") : fieldText;
    calculateMinFileSizeInfo(text, unitIndex);
    return text;
}

void QVDuplicatesPreferencesController::addIgnoreEntry(const QString &entry)
{
    QStringList list = m_data->listOfFoldersForIgnoringWhilSearchFiles();
    list.append(entry);
    m_data->setListOfFoldersForIgnoringWhilSearchFiles(list);
    emit settingsChanged();
    saveSettings();
}

int QVDuplicatesPreferencesController::removeIgnoreEntry(int row)
{
    QStringList list = m_data->listOfFoldersForIgnoringWhilSearchFiles();
    if (row < 0 || row >= list.size())
        return -1;
    list.removeAt(row);
    m_data->setListOfFoldersForIgnoringWhilSearchFiles(list);
    emit settingsChanged();
    saveSettings();
    // The list is already one shorter: removing row 1 of three answers 1, removing row 2 answers
    // -1.
    return row < list.size() ? row : -1;
}
