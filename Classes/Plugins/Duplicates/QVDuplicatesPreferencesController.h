#pragma once
// The Duplicates pane's settings logic: owns the settings record, reads it from
// the user default "DuplicatesPreferencesData" (a keyed archive; data that does
// not decode counts as nothing stored, and without a stored record a new one
// with a minimum of 1000 bytes is used, written only with the first change)
// and writes it back after every change.
//
// The size field: shown as the minimum divided by the unit's factor (1000 to
// the power of the unit index); every edit stores the field's integer part
// (fractions dropped, text that is not a number and negative numbers count as
// 0) times the selected unit's factor.
//
// The widget pane shows it; the duplicates search reads the record through
// the preferences facade. Main thread (the record itself may be read from
// any thread).

#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesData.h"
#include "core/Preferences/OPXPreferencesPane.h"

#include <QObject>
#include <QStringList>

namespace tw {
class UserDefaults;
}

class QVDuplicatesPreferencesController : public QObject, public OPXPreferencesPane {
    Q_OBJECT
public:
    static inline const QString kDefaultsKey = QStringLiteral("DuplicatesPreferencesData");
    static constexpr int kUnitCount = 5;

    // Over the standard defaults.
    explicit QVDuplicatesPreferencesController(QObject *parent = nullptr);
    // Over `defaults`, which must outlive the controller.
    explicit QVDuplicatesPreferencesController(tw::UserDefaults &defaults, QObject *parent = nullptr);

    QVDuplicatesPreferencesData::Ptr duplicatesPreferencesData() const { return m_data; }

    // The unit pop-up's keys: "bytes", "KB", "MB", "GB", "TB".
    static QStringList unitKeys();
    // 1000 to the power of the index; the largest 64-bit value beyond it.
    static qint64 factorForUnitIndex(quint64 index);
    // The field's integer part: leading white space, an optional sign, the
    // digits up to the first other character; 0 without digits, never below 0.
    static qint64 integerValueOfText(const QString &text);

    void readAndSetSettingsFromSavedSettings();
    void saveSettings() override;

    // What the pane shows: the unit item to select (the stored unit when it is
    // one of the five, else the selection kept) and the size field's text.
    int selectedUnitIndex() const { return m_selectedUnitIndex; }
    QString fileSizeText() const;

    // After an edit of the field, at the end of its editing or at a choice of
    // unit: stores the minimum and saves. `unitIndex` is the pop-up's
    // selection (-1 for none).
    void calculateMinFileSizeInfo(const QString &fieldText, int unitIndex);
    // The end of editing: an empty field becomes "0" (answered) before the
    // minimum is stored.
    QString controlTextDidEndEditing(const QString &fieldText, int unitIndex);

    // The ignore list.
    QStringList ignoreList() const { return m_data->listOfFoldersForIgnoringWhilSearchFiles(); }
    // Appends the entry as given (the sheet ended with OK); saves.
    void addIgnoreEntry(const QString &entry);
    // Removes the row's entry and saves; answers the row to select next (the
    // same index when a row is there, else -1). A row out of range does nothing.
    int removeIgnoreEntry(int row);

signals:
    void settingsChanged();

private:
    tw::UserDefaults &m_defaults;
    QVDuplicatesPreferencesData::Ptr m_data;
    int m_selectedUnitIndex = 0;
};
