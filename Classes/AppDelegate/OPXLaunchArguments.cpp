/*
 * Collects the indexes of the arguments to keep in one pass, so "app -plugin x y" gives 0 and 3.
 */
#include "Classes/AppDelegate/OPXLaunchArguments.h"

std::vector<int> OPXToolkitArgumentPositions(const QStringList &arguments)
{
    std::vector<int> positions;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i > 0 && (argument == QLatin1String("-plugin") || argument == QLatin1String("--plugin"))) {
            // When the option comes last, this merely ends the loop.
            ++i; // and its value
            continue;
        }
        positions.push_back(i);
    }
    return positions;
}
