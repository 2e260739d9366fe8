#include "tests/support/TempEnvironment.h"

#include <QDir>

namespace tw::test {
namespace {
void save(const char *name, QByteArray &value, bool &had)
{
    had = qEnvironmentVariableIsSet(name);
    value = qgetenv(name);
}
void restore(const char *name, const QByteArray &value, bool had)
{
    if (had)
        qputenv(name, value);
    else
        qunsetenv(name);
}
} // namespace

TempEnvironment::TempEnvironment()
    : m_dir(QDir::tempPath() + QStringLiteral("/tidewell-test-XXXXXX"))
{
    save("HOME", m_oldHome, m_hadHome);
    save("TIDEWELL_ROOT", m_oldRoot, m_hadRoot);
    save("TMPDIR", m_oldTmp, m_hadTmp);
    // The freedesktop folders follow the temporary HOME.
    for (XdgVariable &variable : m_xdg) {
        save(variable.name, variable.value, variable.had);
        qunsetenv(variable.name);
    }
    m_home = m_dir.path() + QStringLiteral("/home");
    m_root = m_dir.path() + QStringLiteral("/root");
    QDir().mkpath(m_home + QStringLiteral("/Library/Preferences"));
    QDir().mkpath(m_root);
    QDir().mkpath(m_dir.path() + QStringLiteral("/tmp"));
    qputenv("HOME", m_home.toLocal8Bit());
    qputenv("TIDEWELL_ROOT", m_root.toLocal8Bit());
    qputenv("TMPDIR", (m_dir.path() + QStringLiteral("/tmp")).toLocal8Bit());
}

TempEnvironment::~TempEnvironment()
{
    restore("HOME", m_oldHome, m_hadHome);
    restore("TIDEWELL_ROOT", m_oldRoot, m_hadRoot);
    restore("TMPDIR", m_oldTmp, m_hadTmp);
    for (const XdgVariable &variable : m_xdg)
        restore(variable.name, variable.value, variable.had);
    // m_dir removes the folder and everything in it as it goes.
}

QString TempEnvironment::homePath(const QString &relative) const
{
    return m_home + QLatin1Char('/') + relative;
}

QString TempEnvironment::rootPath(const QString &relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

} // namespace tw::test
