#include "tests/support/TempEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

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

const char *const kXdgVariables[4] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};

// XDG_CACHE_HOME as it was before each living environment (environments
// nest: each restores what it found).
struct SavedVariable {
    QByteArray value;
    bool had = false;
};
QHash<const TempEnvironment *, SavedVariable> &savedCacheHomes()
{
    static QHash<const TempEnvironment *, SavedVariable> saved;
    return saved;
}

// The machine's shared MIME database: the first <data dir>/mime of the
// current XDG_DATA_DIRS that holds a cache.
QString systemMimeDirectory()
{
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString mime = dir + QStringLiteral("/mime");
        if (QFileInfo::exists(mime + QStringLiteral("/mime.cache")))
            return QFileInfo(mime).canonicalFilePath();
    }
    return QStringLiteral("/usr/share/mime");
}
// A data folder holding only the machine's MIME database, under one name
// for the whole process (removed at its end). Qt keeps the database it read
// from a folder for some seconds before it looks at the folders again, so a
// database under each environment's own name would be read from a folder
// already gone in the environment after it.
QString processMimeDataDirectory()
{
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/tidewell-mime-XXXXXX"));
    static const bool linked = QFile::link(systemMimeDirectory(), directory.path() + QStringLiteral("/mime"));
    Q_UNUSED(linked);
    return directory.path();
}
// The threads of this process whose name is `name` (/proc/self/task/*/comm).
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// The product's background checks of the helper's installation (named
// "helper-check", core/PrivilegedHelper): each works in the system root it
// finds while it runs, so none may outlive the environment it was started in.
void waitForBackgroundWork()
{
    QDeadlineTimer deadline(120000);
    while (threadsNamed("helper-check") > 0) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "a check of the helper's installation still runs as the test's environment ends";
            return;
        }
        QThread::msleep(20);
    }
}

} // namespace

TempEnvironment::TempEnvironment()
    : m_dir(QDir::tempPath() + QStringLiteral("/tidewell-test-XXXXXX"))
{
    // In the temporary folder the process started with, not in this one's.
    const QString mimeData = processMimeDataDirectory();
    save("HOME", m_oldHome, m_hadHome);
    save("TIDEWELL_ROOT", m_oldRoot, m_hadRoot);
    save("TMPDIR", m_oldTmp, m_hadTmp);
    m_home = m_dir.path() + QStringLiteral("/home");
    m_root = m_dir.path() + QStringLiteral("/root");
    QDir().mkpath(m_home + QStringLiteral("/Library/Preferences"));
    QDir().mkpath(m_root);
    QDir().mkpath(m_dir.path() + QStringLiteral("/tmp"));
    qputenv("HOME", m_home.toLocal8Bit());
    qputenv("TIDEWELL_ROOT", m_root.toLocal8Bit());
    qputenv("TMPDIR", (m_dir.path() + QStringLiteral("/tmp")).toLocal8Bit());

    for (int i = 0; i < 4; ++i)
        save(kXdgVariables[i], m_oldXdg[i], m_hadXdg[i]);
    m_xdgData = m_dir.path() + QStringLiteral("/xdg/share");
    m_xdgConfig = m_dir.path() + QStringLiteral("/xdg/etc");
    QDir().mkpath(m_home + QStringLiteral("/.config"));
    QDir().mkpath(m_home + QStringLiteral("/.local/share"));
    QDir().mkpath(m_xdgData);
    QDir().mkpath(m_xdgConfig);
    qputenv("XDG_CONFIG_HOME", (m_home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (m_home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (m_xdgData + QLatin1Char(':') + mimeData).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", m_xdgConfig.toLocal8Bit());
    // The user's caches folder follows the temporary home (created by the tests that need it).
    SavedVariable &cacheHome = savedCacheHomes()[this];
    save("XDG_CACHE_HOME", cacheHome.value, cacheHome.had);
    qputenv("XDG_CACHE_HOME", (m_home + QStringLiteral("/.cache")).toLocal8Bit());
}

TempEnvironment::~TempEnvironment()
{
    // Work a test started in the background still runs in this environment;
    // the environment stays until it ends.
    waitForBackgroundWork();
    restore("HOME", m_oldHome, m_hadHome);
    restore("TIDEWELL_ROOT", m_oldRoot, m_hadRoot);
    restore("TMPDIR", m_oldTmp, m_hadTmp);
    for (int i = 0; i < 4; ++i)
        restore(kXdgVariables[i], m_oldXdg[i], m_hadXdg[i]);
    const SavedVariable cacheHome = savedCacheHomes().take(this);
    restore("XDG_CACHE_HOME", cacheHome.value, cacheHome.had);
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
