#pragma once
// Shared pieces of the helper-client and backup-store tests: the bundle that
// carries the built helper, the system domain's job for it, and waits.

#include "TestPaths.h"
#include <gtest/gtest.h>

#include "Platform/Foundation/ListedEntry.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "core/PrivilegedHelper/OPXPrivilegedHelperCommunicator.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

namespace tw::test {

inline QString helperLabel()
{
    return LUNHelperProtocol::kServiceName;
}

// What a list shows of the item at `path` as it stands now (a folder with
// what it holds), as a removal or a move into a restore point must carry it;
// for nothing there, a file's entry that nothing matches.
inline tw::ListedEntry listedNow(const QString &path)
{
    if (std::optional<tw::ListedEntry> listed = tw::ListedEntry::observe(path, tw::scanStartNow()))
        return *listed;
    tw::ListedEntry nothing{path, {}, tw::scanStartNow(), nullptr};
    nothing.identity.type = S_IFREG;
    return nothing;
}

// <bundle>/Contents/Library/LaunchServices/<label> → <bundle>.
inline QString bundleCarryingHelper()
{
    return QDir::cleanPath(QStringLiteral(TIDEWELL_HELPER_PATH) + QStringLiteral("/../../../.."));
}

// Makes `program` the installed helper of the system domain.
inline void writeInstalledJob(QString program)
{
    // A job names its program as seen from the system root; a program kept
    // outside the temporary root is reached through a link inside it.
    const QString root = tw::systemRoot();
    if (!root.isEmpty() && program.startsWith(root + QLatin1Char('/'))) {
        program = program.mid(root.size());
    } else if (!root.isEmpty()) {
        const QString inside = QStringLiteral("/installed-elsewhere/") + QFileInfo(program).fileName();
        QDir().mkpath(root + QStringLiteral("/installed-elsewhere"));
        QFile::remove(root + inside);
        ASSERT_TRUE(QFile::link(program, root + inside));
        program = inside;
    }
    const QString path = tw::sm::jobPlistPath(tw::sm::Domain::System, helperLabel());
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(tw::writePropertyListFile(path,
                                          QVariantMap{{QStringLiteral("Label"), helperLabel()},
                                                      {QStringLiteral("ProgramArguments"), QVariantList{program}}},
                                          tw::PropertyListFormat::Xml));
    // A test program is no installed copy of Tidewell: the helper serves it
    // only when root runs it. (Called from a fixture's SetUp, this skips the
    // test; SetUp goes on unless it returns when IsSkipped().)
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper serves a test program (no installed copy) only when root runs it";
}

struct ConnectionOutcome {
    bool done = false;
    bool installed = false;
    tw::OptionalError error;
};

// Runs the client's installation check and waits for its answer.
inline ConnectionOutcome connectClient(OPXPrivilegedHelperCommunicator &client, int timeoutMs = 60000)
{
    auto outcome = std::make_shared<ConnectionOutcome>();
    client.createConnectionAsync([outcome](bool installed, const tw::OptionalError &error) {
        outcome->done = true;
        outcome->installed = installed;
        outcome->error = error;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, timeoutMs)) << "the installation check never answered";
    return *outcome;
}

} // namespace tw::test
