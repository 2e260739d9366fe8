/*
 * Opens a system library by soname and looks up its functions, recording the first failure as
 * text. The handle is never closed, so resolved functions stay valid.
 */
#include "Platform/Foundation/SystemLibrary.h"

#include <dlfcn.h>

namespace tw {

SystemLibrary::SystemLibrary(const char *soname)
    : m_soname(QString::fromLatin1(soname))
{
    // A bare soname (no slash) is only searched for in the library path.
    Q_ASSERT(!m_soname.contains(QLatin1Char('/')));
    // Repeats the assertion for builds without it: dlopen takes a name with a slash as a path.
    if (m_soname.contains(QLatin1Char('/'))) {
        m_error = QStringLiteral("%1: not a library name").arg(m_soname);
        return;
    }
    m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *reason = ::dlerror();
        m_error = QStringLiteral("%1 could not be loaded: %2")
                      .arg(m_soname, reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found"));
    }
}

void *SystemLibrary::symbol(const char *name)
{
    if (!m_handle)
        return nullptr;
    void *found = ::dlsym(m_handle, name);
    // Later missing symbols do not overwrite the first message.
    if (!found && m_error.isEmpty())
        m_error = QStringLiteral("%1 has no function %2").arg(m_soname, QString::fromLatin1(name));
    return found;
}

} // namespace tw
