#pragma once
// A library of the system that only one feature uses, loaded when that
// feature first runs instead of at every start of the program. It is opened
// by its fixed soname (`libcrypto.so.3`), so the dynamic linker looks only in
// the system's library path; no path from the environment or a setting ever
// reaches it. The library stays loaded for the life of the process.
//
// A library that cannot be opened, or lacks a symbol asked for, is reported
// by errorString(); the functions resolved from it are then null and must not
// be called. Any thread; each user keeps one instance (a function-local
// static), so the library is opened once.

#include <QString>

namespace tw {

class SystemLibrary {
public:
    explicit SystemLibrary(const char *soname);
    SystemLibrary(const SystemLibrary &) = delete;
    SystemLibrary &operator=(const SystemLibrary &) = delete;

    // True when the library opened and every symbol resolved so far was found.
    bool isUsable() const { return m_handle && m_error.isEmpty(); }
    // Why the library is not usable: which library, and what failed.
    QString errorString() const { return m_error; }

    // Sets `function` to the symbol `name` (null when missing, which makes
    // the library unusable).
    template <typename Function>
    void resolve(Function *&function, const char *name)
    {
        function = reinterpret_cast<Function *>(symbol(name));
    }

private:
    void *symbol(const char *name);

    QString m_soname;
    void *m_handle = nullptr;
    QString m_error;
};

} // namespace tw
