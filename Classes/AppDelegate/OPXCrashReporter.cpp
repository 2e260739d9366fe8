/*
 * Writes a crash report from inside a signal handler, using text laid out beforehand. start()
 * fills the global path and header buffers, loads the unwinder, then installs onFatalSignal for
 * each signal in the table and saves the earlier actions; the destructor puts those back. The
 * buffers must be complete before the first handler is installed, since a crash may come right
 * after. This state is process-wide, so only one writer can be active at a time.
 */
#include "Classes/AppDelegate/OPXCrashReporter.h"

#include "Platform/Foundation/Clock.h"
#include "core/OPXConstants.h"

#include <QDir>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Prepared by start(), read by the handler: no allocation at crash time.
char gReportPath[4096];
char gReportHeader[1024];
// Entry i holds the earlier action of kFatalSignals[i]; start() and the destructor rely on the
// same order.
struct sigaction gPrevious[kFatalSignals.size()];
bool gInstalled = false;

// A write may take only part of the text, so the rest is retried; an error ends it silently, as a
// crashing process has nobody to tell.
void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeNumber(int fd, long value)
{
    char digits[24];
    // Digits are filled in from the end backwards, so 11 leaves "11" in the last two places and
    // needs no reversing.
    int at = sizeof digits;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long, whose positive value does
    // not fit in a long.
    unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest && at > 1);
    if (negative)
        digits[--at] = '-';
    writeAll(fd, digits + at, sizeof digits - size_t(at));
}

// The signal stays blocked while its handler runs, so the one raised at the end arrives on return
// and meets the default action.
void onFatalSignal(int signalNumber)
{
    const int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, gReportHeader, std::strlen(gReportHeader));
        // The lengths passed here are counted by hand and must change with the text.
        writeAll(fd, "Signal: ", 8);
        writeNumber(fd, signalNumber);
        writeAll(fd, "\nBacktrace:\n", 12);
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Let the signal end the process as it would have without us.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

} // namespace

OPXCrashReportFileWriter::OPXCrashReportFileWriter(QString reportDirectory)
    : m_reportDirectory(std::move(reportDirectory))
{
}

OPXCrashReportFileWriter::~OPXCrashReportFileWriter()
{
    // Only the writer whose start() succeeded restores the handlers; one that was refused must
    // leave the active writer's alone.
    if (!m_started || !gInstalled)
        return;
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &gPrevious[i], nullptr);
    gInstalled = false;
}

bool OPXCrashReportFileWriter::start(const QString &applicationIdentifier)
{
    if (gInstalled || !QDir().mkpath(m_reportDirectory))
        return false;

    const QString stamp = tw::Clock::now().toUTC().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    m_reportPath = QDir(m_reportDirectory)
                       .filePath(QStringLiteral("%1_%2_%3.crash")
                                     .arg(kOPXProductName, stamp)
                                     .arg(::getpid()));
    const QByteArray path = QFile::encodeName(m_reportPath);
    const QByteArray header = QStringLiteral("Application: %1\nIdentifier: %2\nVersion: %3 (%4)\nProcess: %5\nLaunched: %6\n")
                                  .arg(kOPXProductName, applicationIdentifier,
                                       QStringLiteral(TIDEWELL_SHORT_VERSION), QStringLiteral(TIDEWELL_BUILD_VERSION))
                                  .arg(::getpid())
                                  .arg(stamp)
                                  .toUtf8();
    // Equality is refused too, because the copies below include the terminating NUL: a path of
    // 4095 bytes fits, one of 4096 does not.
    if (size_t(path.size()) >= sizeof gReportPath || size_t(header.size()) >= sizeof gReportHeader)
        return false;
    std::memcpy(gReportPath, path.constData(), size_t(path.size()) + 1);
    std::memcpy(gReportHeader, header.constData(), size_t(header.size()) + 1);

    // Load the unwinder now: backtrace() may allocate on its first call.
    void *warmUp[1];
    ::backtrace(warmUp, 1);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // The action falls back to the default on entry, so the same fault inside the handler ends the
    // process instead of looping.
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &action, &gPrevious[i]);
    gInstalled = true;
    m_started = true;
    return true;
}
