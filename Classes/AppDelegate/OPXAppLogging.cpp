/*
 * Builds one logger over a system log sink and, if the file can be opened, a rotating file sink,
 * and makes it spdlog's default. Qt messages are then routed through forwardQtMessage, which logs
 * them and passes them on to the handler that was there before. The default logger is replaced
 * before the Qt handler goes in, so forwarded messages find the new one.
 */
#include "Classes/AppDelegate/OPXAppLogging.h"

#include "core/OPXConstants.h"

#include <QDir>
#include <QtGlobal>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/syslog_sink.h>
#include <spdlog/spdlog.h>

#include <syslog.h>

namespace {

QtMessageHandler previousHandler = nullptr;

void forwardQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (auto logger = spdlog::default_logger()) {
        const std::string text = message.toStdString();
        switch (type) {
        case QtWarningMsg:
            logger->warn(text);
            break;
        // Fatal messages share the error level, which flushes the log before Qt aborts the
        // process.
        case QtCriticalMsg:
        case QtFatalMsg:
            logger->error(text);
            break;
        default:
            break;
        }
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

QString OPXLogFilePath(const QString &supportDirectoryPath)
{
    return QDir(supportDirectoryPath).filePath(kOPXProductName + QStringLiteral(".log"));
}

void OPXSetupLogging(const QString &supportDirectoryPath)
{
    std::vector<spdlog::sink_ptr> sinks;
    static const std::string ident = kOPXProductName.toStdString();
    sinks.push_back(std::make_shared<spdlog::sinks::syslog_sink_mt>(ident, LOG_PID, LOG_USER, false));

    QDir().mkpath(supportDirectoryPath);
    try {
        // The file rolls at 1 MiB and five older ones are kept beside the current one, about 6 MiB
        // in all.
        constexpr std::size_t maxFileSize = 1024 * 1024;
        constexpr std::size_t maxFiles = 5;
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            OPXLogFilePath(supportDirectoryPath).toStdString(), maxFileSize, maxFiles));
    } catch (const spdlog::spdlog_ex &error) {
        // The system log still works; say so there.
        sinks.front()->log(spdlog::details::log_msg(
            "main", spdlog::level::warn, std::string("Cannot open the log file: ") + error.what()));
    }

    auto logger = std::make_shared<spdlog::logger>(kOPXProductName.toStdString(), sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::warn);
    logger->flush_on(spdlog::level::err);
    spdlog::set_default_logger(logger);

    // A second call must not install again: it would get forwardQtMessage back as the previous
    // handler, which would then call itself without end.
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(forwardQtMessage);
}
