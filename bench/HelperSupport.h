#pragma once
// The real root helper as the benchmarks run it: this build's program on a
// temporary system root, answering only root (no system bus, so no polkit).

#include "core/XPC/LUNHelperProtocol.h"
#include "tests/helper/RawPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <unistd.h>

namespace tw::bench {

// The socket the helper listens on under the system root `work`/root.
inline QByteArray helperSocket(const QString &work)
{
    return QFile::encodeName(work + QStringLiteral("/root/var/run/") + LUNHelperProtocol::kServiceName);
}

// Starts `program` as `helper` (set up beforehand as the caller likes, a
// child modifier say) with its system root `work`/root, HOME `work`/home,
// TMPDIR `work`/tmp and its log in `work`/helper.log, a service's log rather
// than a pipe to read; waits until it accepts connections. False when it
// ended first or did not listen within 20 s.
inline bool startHelper(QProcess &helper, const QString &program, const QString &work)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIDEWELL_ROOT"), work + QStringLiteral("/root"));
    environment.insert(QStringLiteral("HOME"), work + QStringLiteral("/home"));
    environment.insert(QStringLiteral("TMPDIR"), work + QStringLiteral("/tmp"));
    // No polkit: only root is served.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + work + QStringLiteral("/no-system-bus"));
    helper.setProcessEnvironment(environment);
    helper.setProgram(program);
    helper.setStandardOutputFile(work + QStringLiteral("/helper.log"));
    helper.setStandardErrorFile(work + QStringLiteral("/helper.log"), QIODevice::Append);
    helper.start();
    if (!helper.waitForStarted(10000))
        return false;
    const QByteArray socket = helperSocket(work);
    QElapsedTimer started;
    started.start();
    while (helper.state() != QProcess::NotRunning && started.elapsed() < 20000) {
        if (const int fd = tw::test::connectRaw(socket); fd >= 0) {
            ::close(fd);
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
    return false;
}

} // namespace tw::bench
