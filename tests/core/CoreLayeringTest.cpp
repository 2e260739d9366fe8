// The main application's core sits below its tools: no file under core/
// includes a header of Classes/ (the tools and the application's start-up),
// however the path is spelt.

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

TEST(CoreLayering, CoreIncludesNothingFromClasses)
{
    static const QRegularExpression upward(
        QStringLiteral(R"(^\s*#\s*include\s*[<"](\./|\.\./)*Classes/)"));
    QStringList offenders;
    int scanned = 0;
    QDirIterator files(QStringLiteral(TIDEWELL_SOURCE_DIR "/core"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++scanned;
        int number = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            ++number;
            if (upward.match(QString::fromUtf8(line)).hasMatch())
                offenders << QStringLiteral("%1:%2: %3").arg(file.fileName()).arg(number).arg(QString::fromUtf8(line.trimmed()));
        }
    }
    EXPECT_GT(scanned, 50) << "the core sources were not found";
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();

    // The pattern itself: the spellings it must catch and a neighbour it must not.
    EXPECT_TRUE(upward.match(QStringLiteral("#include \"Classes/Plugins/X.h\"")).hasMatch());
    EXPECT_TRUE(upward.match(QStringLiteral("  #  include <../Classes/X.h>")).hasMatch());
    EXPECT_FALSE(upward.match(QStringLiteral("#include \"core/ClassesList.h\"")).hasMatch());
}
