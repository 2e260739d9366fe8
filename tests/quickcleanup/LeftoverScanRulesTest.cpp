// The leftovers scan's pure rules: which preference files name a bundle
// identifier, which identifiers are ignored, and the edit distance behind the
// fuzzy Application Support match.
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverItemsOperation.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXStringDistance.h"

#include <gtest/gtest.h>

namespace {

// The rows fix where matching is loose and where it is strict: the extension matches in either
// case, while the marker before it must match exactly. "com.vendor.plist" gives nothing, yet
// "com.vendor.LSSharedFileList.plist" gives "com.vendor", so a two-part result is not in itself a
// reason to reject a name.
TEST(LeftoverScanRules, BundleIdentifierOfPreferenceFile)
{
    const struct {
        const char *file;
        const char *identifier; // "" for none
    } rows[] = {
        {"com.vendor.App.plist", "com.vendor.App"},
        {"com.vendor.App.LSSharedFileList.plist", "com.vendor.App"},
        {"com.vendor.App.prefpanel.plist", "com.vendor.App"},
        {"com.vendor.LSSharedFileList.plist", "com.vendor"},
        {"com.vendor.App.PLIST", "com.vendor.App"},
        {"com.vendor.App.lssharedfilelist.plist", "com.vendor.App.lssharedfilelist"}, // exact comparison
        {"loginwindow.plist", ""},
        {"com.vendor.plist", ""},
        {"com.vendor.App.txt", ""},
        {"com.vendor.App", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        // The test creates no file under /prefs, so the answer has to come from the URL's text.
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/prefs/") + QString::fromUtf8(row.file));
        // QString compares null and empty as equal, so either one satisfies a "" row.
        EXPECT_EQ(OPXLeftoverItemsOperation::bundleIdentifierForURL(url), QString::fromUtf8(row.identifier));
    }
}

TEST(LeftoverScanRules, BundleIgnoreListMatchesAnyCaseInsideTheIdentifier)
{
    OPXLeftoverItemsOperation operation;
    EXPECT_TRUE(operation.isBundleIdentifierInIgnoreList(QStringLiteral("com.apple.Safari")));
    EXPECT_TRUE(operation.isBundleIdentifierInIgnoreList(QStringLiteral("COM.APPLE.Mail")));
    EXPECT_TRUE(operation.isBundleIdentifierInIgnoreList(QStringLiteral("com.orlanex.Tool")));
    // Holds "apple" only as the tail of a longer word; an ignore entry of plain "apple" would fail
    // here.
    EXPECT_FALSE(operation.isBundleIdentifierInIgnoreList(QStringLiteral("com.pineapple.Tool")));
    // Here "apple" is a whole part, but the last one, so an entry of ".apple" would fail.
    EXPECT_FALSE(operation.isBundleIdentifierInIgnoreList(QStringLiteral("com.acme.apple")));
}

// CA to ABC separates the restricted distance from the unrestricted one: swapping to AC and then
// inserting B between the swapped letters would cost 2, but that edits the pair again, so 3 is
// expected.
TEST(LeftoverScanRules, RestrictedEditDistance)
{
    const struct {
        const char *a;
        const char *b;
        int distance;
    } rows[] = {
        {"Gizmo", "Gizmo", 0},
        {"Gizmo", "Gizmoo", 1},
        {"Gizmo", "gizmo", 1}, // letter case counts
        {"Gizmo", "Gimzo", 1}, // one transposition
        {"CA", "ABC", 3},      // no substring is edited twice
        {"kitten", "sitting", 3},
        {"", "abc", 3},
        {"abc", "", 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        EXPECT_EQ(opx_restrictedEditDistance(QString::fromUtf8(row.a), QString::fromUtf8(row.b)), row.distance);
        // The distance must not depend on argument order, so each row is also run reversed.
        EXPECT_EQ(opx_restrictedEditDistance(QString::fromUtf8(row.b), QString::fromUtf8(row.a)), row.distance);
    }
}

} // namespace
