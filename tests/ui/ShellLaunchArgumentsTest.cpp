// The "-plugin <tool>" launch default is kept away from the widget toolkit,
// which would take it for one of its own options and drop it.
#include "Classes/AppDelegate/OPXLaunchArguments.h"

#include <gtest/gtest.h>

TEST(ShellLaunchArguments, PluginPairsAreHiddenFromTheToolkit)
{
    struct Row {
        const char *label;
        std::vector<const char *> arguments;
        std::vector<int> toolkit;
    };
    const char *program = "/Applications/Tidewell.app/Contents/MacOS/Tidewell";
    const Row rows[] = {
        {"no arguments", {program}, {0}},
        {"cleaners after the tool", {program, "-plugin", "63re80xj53", "cacheCleaner", "logsCleaner"}, {0, 3, 4}},
        {"double dash and toolkit options kept", {program, "-platform", "offscreen", "--plugin", "DiskUsage", "/home/a/Downloads"},
         {0, 1, 2, 5}},
        {"a trailing -plugin without value", {program, "-plugin"}, {0}},
        {"the program itself is never hidden", {"-plugin", "x"}, {0, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QStringList arguments;
        for (const char *argument : row.arguments)
            arguments << QString::fromUtf8(argument);
        EXPECT_EQ(OPXToolkitArgumentPositions(arguments), row.toolkit);
    }
}
