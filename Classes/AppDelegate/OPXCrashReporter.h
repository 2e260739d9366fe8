#pragma once
// Crash reporting. OPXCrashReporter is the seam the start-up talks to; its
// default, OPXCrashReportFileWriter, writes a crash report file into a folder
// (the support folder's "CrashReports") when the process dies of a fatal
// signal (segmentation fault, bus error, illegal instruction, floating-point
// error, abort), then lets the signal take its usual course.
//
// start() is called once on the main thread. The signal handler only uses
// async-signal-safe calls on buffers prepared by start().

#include <QString>

class OPXCrashReporter {
public:
    virtual ~OPXCrashReporter() = default;
    // Configures and starts reporting for the application identifier. False
    // when no reporting could be set up (start-up goes on without it).
    virtual bool start(const QString &applicationIdentifier) = 0;
};

class OPXCrashReportFileWriter : public OPXCrashReporter {
public:
    explicit OPXCrashReportFileWriter(QString reportDirectory);
    // Restores the signal handlers that were in place before start().
    ~OPXCrashReportFileWriter() override;

    bool start(const QString &applicationIdentifier) override;

    // Where the report of this process goes once start() succeeded.
    QString reportPath() const { return m_reportPath; }

private:
    QString m_reportDirectory;
    QString m_reportPath;
    bool m_started = false;
};
