#pragma once
// A fresh temporary HOME and TIDEWELL_ROOT for one test. Derive a fixture from
// TempEnvironmentTest (or hold a TempEnvironment) and every path the system
// resolves lands inside the temporary folder; the previous values come back
// when the test ends. Never touches the real home, /Library or the session bus.

#include <gtest/gtest.h>

#include <QByteArray>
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

private:
    QTemporaryDir m_dir;
    QString m_home;
    QString m_root;
    QByteArray m_oldHome, m_oldRoot, m_oldTmp;
    bool m_hadHome, m_hadRoot, m_hadTmp;
    struct XdgVariable {
        const char *name;
        QByteArray value;
        bool had = false;
    };
    XdgVariable m_xdg[4] = {{"XDG_DATA_HOME", {}}, {"XDG_CONFIG_HOME", {}}, {"XDG_CACHE_HOME", {}},
                            {"XDG_STATE_HOME", {}}};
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
