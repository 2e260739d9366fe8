#pragma once
// The profiles file "accountProfile.plist": a keyed archive (binary property
// list) whose root is an array of "QVProfileObject" records in list order.
//
// load(): a missing file is an empty list. A file that exists but cannot be
// decoded (damaged, another class, a key of the wrong type) is also an empty
// list, and is first moved aside to "<file>.unreadable" (or
// "<file>.unreadable-2", … when that exists) so that a later save cannot
// erase the user's profiles. save(): written atomically; on failure the
// error is logged, false is answered and the previous file stays. Main thread.

#include "Classes/Plugins/Battery/QVProfileObject.h"

#include <QString>

class QVAccountProfileFile {
public:
    // KZPPathController::batteryOptimizationPreferencesPath().
    static QString defaultPath();

    static QVProfileList load(const QString &path = defaultPath());
    static bool save(const QVProfileList &profiles, const QString &path = defaultPath());

    // Decodes archive data; none when it is not a list of profile records.
    static std::optional<QVProfileList> decode(const QByteArray &data);
    static QByteArray encode(const QVProfileList &profiles);
};
