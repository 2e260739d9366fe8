#pragma once
// For a widget test that needs a screen of a given size: runs the current
// test again in a child process on the offscreen platform with one screen of
// that size (its whole area free, as on a desktop without panels or window
// manager). The child finds `variable` set and runs the test's body; the
// parent only checks that the child passed.
//
//     if (!qEnvironmentVariableIsSet(kVariable)) {
//         tw::test::rerunOnScreenOfSize(kVariable, QSize(960, 600));
//         return;
//     }

#include "tests/support/PrivateBusRerun.h"

#include <QFile>
#include <QSize>
#include <QTemporaryDir>

namespace tw::test {

inline void rerunOnScreenOfSize(const char *variable, const QSize &size)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString configuration = folder.filePath(QStringLiteral("screens.json"));
    QFile file(configuration);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,
                                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    Rerun how;
    how.environment = {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + configuration}};
    rerunCurrentTest(variable, how);
}

} // namespace tw::test
