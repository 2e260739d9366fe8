#pragma once
// A fresh temporary HOME and TIDEWELL_ROOT for one test. Derive a fixture from
// TempEnvironmentTest (or hold a TempEnvironment) and every path the system
// resolves lands inside the temporary folder; the previous values come back
// when the test ends. Never touches the real home, /Library or the session bus.
// The XDG folders point inside it too: XDG_CONFIG_HOME is home()/.config,
// XDG_DATA_HOME home()/.local/share, and XDG_DATA_DIRS / XDG_CONFIG_DIRS name
// empty folders of their own (xdgDataDir(), xdgConfigDir()), so no desktop
// entry or mimeapps.list of the machine is seen. The one thing kept from the
// machine is its shared MIME database, which QMimeDatabase needs: the last
// folder of XDG_DATA_DIRS holds only it, as "mime", and is the same folder
// for every environment of a process (removed when the process ends).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tw::test {

class TempEnvironment {
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment &) = delete;
    TempEnvironment &operator=(const TempEnvironment &) = delete;

    QString base() const { return m_dir.path(); }
    QString home() const { return m_home; }
    QString root() const { return m_root; }
    // home() + "/" + relative, and root() + "/" + relative.
    QString homePath(const QString &relative) const;
    QString rootPath(const QString &relative) const;
    QString xdgDataDir() const { return m_xdgData; }
    QString xdgConfigDir() const { return m_xdgConfig; }

private:
    QTemporaryDir m_dir;
    QString m_home;
    QString m_root;
    QString m_xdgData;
    QString m_xdgConfig;
    QByteArray m_oldHome, m_oldRoot, m_oldTmp;
    bool m_hadHome, m_hadRoot, m_hadTmp;
    QByteArray m_oldXdg[4];
    bool m_hadXdg[4] = {};
};

// Sets XDG_CURRENT_DESKTOP while it lives; the previous value (or its
// absence) comes back after.
class CurrentDesktop {
public:
    explicit CurrentDesktop(const QByteArray &desktop)
        : m_old(qgetenv("XDG_CURRENT_DESKTOP")), m_had(qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP"))
    {
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    }
    ~CurrentDesktop()
    {
        if (m_had)
            qputenv("XDG_CURRENT_DESKTOP", m_old);
        else
            qunsetenv("XDG_CURRENT_DESKTOP");
    }
    CurrentDesktop(const CurrentDesktop &) = delete;
    CurrentDesktop &operator=(const CurrentDesktop &) = delete;

private:
    QByteArray m_old;
    bool m_had;
};

class TempEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { m_env = std::make_unique<TempEnvironment>(); }
    void TearDown() override { m_env.reset(); }
    TempEnvironment &env() { return *m_env; }

private:
    std::unique_ptr<TempEnvironment> m_env;
};

} // namespace tw::test
