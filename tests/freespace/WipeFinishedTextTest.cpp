// The finished wipe's line says when the space kept for root was left as it was.
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerListItemCell.h"

#include <gtest/gtest.h>

TEST(WipeFinishedTextTest, SaysTheReservedSpaceWasNotOverwrittenWheneverItWasNot)
{
    const QString cleaned = QStringLiteral("Free space has been cleaned");
    const QString withNote = cleaned + QStringLiteral(". The space reserved for the system was not overwritten.");
    const struct {
        quint64 reserved;
        bool root;
        QString text;
    } rows[] = {
        {0, false, cleaned},                 // nothing reserved
        {4096 * 1000, false, withNote},      // a user cannot write root's blocks
        {4096 * 1000, true, cleaned},        // root writes them too
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reserved);
        EXPECT_EQ(OPXFreeSpaceCleanerListItemCell::cleanedMessage(row.reserved, row.root), row.text);
    }
}
