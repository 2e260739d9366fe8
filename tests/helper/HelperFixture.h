#pragma once
// Starts the real helper program on a socket under a temporary system root and
// talks to it through LUNXPCServer, the way the main application does.

#include "TestPaths.h"
#include "tests/support/TempEnvironment.h"

#include "Platform/Foundation/FolderListing.h"
#include "Platform/Foundation/ListedEntry.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/XPC/LUNXPCServer.h"
#include "Platform/XPC/XPCSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QUrl>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw::test {

struct HelperReply {
    bool replied = false;
    tw::OptionalError error;
    QVariantMap userInfo;
};

class HelperProcessTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        m_socketPath = env().rootPath(QStringLiteral("var/run/") + LUNHelperProtocol::kServiceName);
        // The helper never reaches the machine's system bus: polkit is either
        // absent or a fake on a private bus.
        m_helperEnvironment = QProcessEnvironment::systemEnvironment();
        m_helperEnvironment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                                   QStringLiteral("unix:path=") + env().base() + QStringLiteral("/no-system-bus"));
        startHelper();
        m_client = std::make_unique<LUNXPCServer>(LUNHelperProtocol::kServiceName, false, m_socketPath);
    }

    void TearDown() override
    {
        m_client.reset();
        stopHelper();
        TempEnvironmentTest::TearDown();
    }

    void startHelper()
    {
        m_helper = std::make_unique<QProcess>();
        m_helper->setProgram(QStringLiteral(TIDEWELL_HELPER_PATH));
        m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_helper->setProcessEnvironment(m_helperEnvironment);
        if (m_helperChildSetup)
            m_helper->setChildProcessModifier(m_helperChildSetup);
        const QByteArray socketPath = QFile::encodeName(m_socketPath);
        ASSERT_LE(socketPath.size(), tw::xpc::kLongestSocketPath)
            << qPrintable(tw::xpc::socketPathTooLong(m_socketPath).localizedDescription);
        m_helper->start();
        ASSERT_TRUE(m_helper->waitForStarted(10000));
        // A helper that cannot listen ends at once, saying why (on standard error).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return acceptsConnections() || m_helper->state() == QProcess::NotRunning; }, 20000));
        ASSERT_TRUE(acceptsConnections()) << "the helper does not listen on its socket"
                                          << (m_helper->state() == QProcess::NotRunning
                                                  ? " (it ended with status " + std::to_string(m_helper->exitCode()) + ")"
                                                  : std::string());
    }

    // A socket left behind by an earlier helper exists but refuses.
    bool acceptsConnections() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_socketPath);
        if (path.size() > tw::xpc::kLongestSocketPath) {
            ::close(fd);
            return false;
        }
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        ::close(fd);
        return connected;
    }

    void stopHelper()
    {
        if (m_helper && m_helper->state() != QProcess::NotRunning) {
            m_helper->kill();
            m_helper->waitForFinished(10000);
        }
        m_helper.reset();
    }

    // Sends a request and returns the pending reply, filled in when it arrives.
    std::shared_ptr<HelperReply> send(const QString &type, const QString &selector, const QVariantList &arguments)
    {
        return sendMessage(LUNHelperProtocol::requestDictionary(type, selector, arguments));
    }

    std::shared_ptr<HelperReply> sendMessage(const QVariantMap &message)
    {
        auto reply = std::make_shared<HelperReply>();
        m_client->sendMessage(message, [reply](const tw::OptionalError &error, const QVariantMap &userInfo) {
            EXPECT_FALSE(reply->replied) << "a reply block was called twice";
            reply->replied = true;
            reply->error = error;
            reply->userInfo = userInfo;
        });
        return reply;
    }

    // Sends a request and waits for its reply.
    HelperReply call(const QString &type, const QString &selector, const QVariantList &arguments,
                     int timeoutMs = 20000)
    {
        auto reply = send(type, selector, arguments);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->replied; }, timeoutMs))
            << qPrintable(selector) << " got no reply";
        return *reply;
    }

    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    // What a list shows of the item at `path` as it stands now (a folder with
    // what it holds), as a removal, a move into a restore point or a shred
    // must carry it; for nothing there, a file's entry that nothing matches.
    // The path is taken as the file system's bytes (the request's URL names
    // the item; the listing's own path is not looked at).
    static QVariantMap listing(const QByteArray &path)
    {
        tw::ListedEntry listed{QFile::decodeName(path), {}, tw::scanStartNow(), nullptr};
        listed.identity.type = S_IFREG;
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0)
            return listed.toMap();
        listed.identity = tw::EntryIdentity::fromStat(status);
        if (S_ISDIR(status.st_mode)) {
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            listed.inside = tw::FolderListing::ofFolder(fd);
            ::close(fd);
        }
        return listed.toMap();
    }
    static QVariantMap listing(const QString &path) { return listing(QFile::encodeName(path)); }

    // Lets the helper run the given executables (the root-owned settings file).
    void allowCommands(const QStringList &paths)
    {
        const QString folder = env().rootPath(QStringLiteral("Library/Preferences"));
        QDir().mkpath(folder);
        QVariantList list;
        for (const QString &path : paths)
            list.append(path);
        ASSERT_TRUE(tw::writePropertyListFile(folder + QLatin1Char('/') + LUNHelperProtocol::kServiceName
                                                  + QStringLiteral(".plist"),
                                              QVariantMap{{QStringLiteral("AllowedCommands"), list}},
                                              tw::PropertyListFormat::Xml));
    }

    // An executable shell script under the temporary root.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString folder = env().rootPath(QStringLiteral("usr/local/bin"));
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                            | QFileDevice::ExeOther);
        return path;
    }

    QString m_socketPath;
    // Used by startHelper(): the helper's environment, and what runs in its
    // process before the program starts (system calls only: it runs between
    // fork and exec).
    QProcessEnvironment m_helperEnvironment;
    std::function<void()> m_helperChildSetup;
    std::unique_ptr<QProcess> m_helper;
    std::unique_ptr<LUNXPCServer> m_client;
};

} // namespace tw::test
