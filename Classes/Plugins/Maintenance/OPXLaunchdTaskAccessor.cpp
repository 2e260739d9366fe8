/*
 * Asks the executor for the job listing and parses the text it returns. A command without output
 * gives one empty line, hence no list.
 */
#include "Classes/Plugins/Maintenance/OPXLaunchdTaskAccessor.h"

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

void OPXLaunchdTaskAccessor::listLaunchdLoadedJobs(JobsBlock block)
{
    OPXMaintenanceObject::taskExecutor()->executeScript(
        QStringLiteral("/bin/launchctl"), {QStringLiteral("list")}, {},
        [block](const std::optional<QString> &output, const tw::OptionalError &) {
            if (block)
                block(listOfReverseDNSFromString(output.value_or(QString())));
        });
}

// "PID\tStatus\tLabel\n12\t0\tcom.a" gives "com.a". A line without tabs is taken whole.
std::optional<QStringList> OPXLaunchdTaskAccessor::listOfReverseDNSFromString(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return std::nullopt;
    QStringList labels;
    for (qsizetype i = 1; i < lines.size(); ++i)
        labels.append(lines.at(i).split(QLatin1Char('\t')).constLast());
    return labels;
}
