#pragma once
// The description of one per-user launch agent, and its job dictionary.
// A plain value; any thread.

#include "LUNCommonExport.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class LUNCOMMON_EXPORT LUNLaunchJob {
public:
    bool runAtLoad() const { return m_runAtLoad; }
    void setRunAtLoad(bool value) { m_runAtLoad = value; }
    QString label() const { return m_label; }
    void setLabel(const QString &value) { m_label = value; }
    QString program() const { return m_program; }
    void setProgram(const QString &value) { m_program = value; }
    QString standardOutPath() const { return m_standardOutPath; }
    void setStandardOutPath(const QString &value) { m_standardOutPath = value; }
    QStringList programArguments() const { return m_programArguments; }
    void setProgramArguments(const QStringList &value) { m_programArguments = value; }
    quint64 startInterval() const { return m_startInterval; }
    void setStartInterval(quint64 seconds) { m_startInterval = seconds; }

    // "Label", "Program", "StandardOutPath", "ProgramArguments" when set;
    // "RunAtLoad" only when true; "StartInterval" only when not 0.
    QVariantMap dictionaryRepresentation() const;

private:
    bool m_runAtLoad = false;
    QString m_label;
    QString m_program;
    QString m_standardOutPath;
    QStringList m_programArguments;
    quint64 m_startInterval = 0;
};
