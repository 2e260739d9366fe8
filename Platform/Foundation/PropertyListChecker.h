#pragma once
// The property-list checker: tells a well-formed property-list file from a
// malformed one the way the command-line checker's silent lint mode does,
// answering nothing for a well-formed file and one line naming the file and
// its fault otherwise. The checker in use is chosen in one place (shared());
// the standard one checks in process (libplist for the XML and binary forms,
// our own reader for the old text form), so no process is started per file.
//
// dictionaryWithContentsOfFile() is the other half of a preference file's
// health: whether it reads as a dictionary at all (any of the three forms).
//
// Thread-safe: checks may run on any thread, several at once.

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tw {

class PropertyListChecker {
public:
    virtual ~PropertyListChecker() = default;

    // The checker in use (the in-process one unless a test replaced it).
    static std::shared_ptr<PropertyListChecker> shared();
    // nullptr restores the in-process checker.
    static void setShared(std::shared_ptr<PropertyListChecker> checker);

    // Whether a checker is installed at all; callers count every file as
    // accepted when it is not.
    virtual bool isAvailable() const = 0;
    // What the checker says about the file: empty when it is a well-formed
    // property list, otherwise "<path>: <fault>".
    virtual QString lint(const QString &path) = 0;
};

// The standard checker.
class InProcessPropertyListChecker : public PropertyListChecker {
public:
    bool isAvailable() const override { return true; }
    QString lint(const QString &path) override;
};

// The fault of a property-list file in the lint mode's words, or an empty
// string when the file is a well-formed property list (XML, binary or the old
// text form, any root type). Unreadable and empty files are faults.
QString lintPropertyListFile(const QString &path);

// The file's contents when they read as a property list whose root is a
// dictionary; none otherwise (missing, unreadable, malformed, other root).
std::optional<QVariantMap> dictionaryWithContentsOfFile(const QString &path);

} // namespace tw
