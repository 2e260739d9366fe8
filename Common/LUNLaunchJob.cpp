/*
 * Builds the job dictionary from the fields that were set and leaves out the rest, so an untouched
 * job gives an empty map.
 */
#include "Common/LUNLaunchJob.h"

#include <QVariantList>

QVariantMap LUNLaunchJob::dictionaryRepresentation() const
{
    QVariantMap job;
    if (m_runAtLoad)
        job.insert(QStringLiteral("RunAtLoad"), true);
    // The texts are tested with isNull, not isEmpty: an empty but non-null text counts as set and
    // is written.
    if (!m_label.isNull())
        job.insert(QStringLiteral("Label"), m_label);
    if (!m_program.isNull())
        job.insert(QStringLiteral("Program"), m_program);
    if (!m_standardOutPath.isNull())
        job.insert(QStringLiteral("StandardOutPath"), m_standardOutPath);
    if (!m_programArguments.isEmpty()) {
        QVariantList arguments;
        for (const QString &argument : m_programArguments)
            arguments.append(argument);
        job.insert(QStringLiteral("ProgramArguments"), arguments);
    }
    if (m_startInterval != 0)
        job.insert(QStringLiteral("StartInterval"), m_startInterval);
    return job;
}
