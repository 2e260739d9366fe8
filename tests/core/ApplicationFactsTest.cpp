// The main application's facts, other bundles' information lists, the
// build identifier and the frame arithmetic.

#include "core/Extensions/OPXBundleAdditions.h"
#include "core/Extensions/OPXViewFrame.h"
#include "core/LUNBuildID.h"
#include "core/OPXAppInfo.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

using tw::test::TreeBuilder;

namespace {

// Gives each test bundles that consist of nothing but an information list under the temporary
// base. The main bundle path is process-wide, so it is cleared afterwards; otherwise it would go
// on pointing into this test's folder.
class ApplicationFactsTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
    // Writes the dictionary as an XML property list to Contents/Info.plist and returns the
    // bundle's path, so a call can be passed straight on. Nothing else is created, not even the
    // executable.
    QString makeBundle(const QString &relative, const QVariantMap &info)
    {
        TreeBuilder tree(env().base());
        tree.file(relative + QStringLiteral("/Contents/Info.plist"),
                  tw::dataFromPropertyList(info, tw::PropertyListFormat::Xml));
        return tree.path(relative);
    }
};

TEST_F(ApplicationFactsTest, MainApplicationInfo)
{
    tw::Bundle::setMainBundlePath(makeBundle(
        QStringLiteral("Tidewell.app"),
        {{QStringLiteral("CFBundleName"), QStringLiteral("Tidewell")},
         {QStringLiteral("CFBundleVersion"), QStringLiteral("100")},
         {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
         {QStringLiteral("CFBundleExecutable"), QStringLiteral("Tidewell")},
         {QStringLiteral("LUNBundleInstallerID"), QStringLiteral("com.zavrin.Tidewell-Installer")},
         {QStringLiteral("ReminderWindowInterval"), qint64(604800)}}));
    EXPECT_EQ(OPXAppInfo::name(), QStringLiteral("Tidewell"));
    EXPECT_EQ(OPXAppInfo::buildVersion(), QStringLiteral("100"));
    EXPECT_EQ(OPXAppInfo::releaseVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(OPXAppInfo::executableName(), QStringLiteral("Tidewell"));
    EXPECT_EQ(OPXAppInfo::installerID(), QStringLiteral("com.zavrin.Tidewell-Installer"));
    EXPECT_EQ(OPXAppInfo::reminderWindowInterval(), 604800.0);
    // The type the accessor's name suggests is not checked.
    EXPECT_EQ(OPXAppInfo::numberForKey(QStringLiteral("CFBundleName")).toString(), QStringLiteral("Tidewell"));
    EXPECT_FALSE(OPXAppInfo::objectForKey(QStringLiteral("Missing")).isValid());

    // A list without the keys is not an error: the number comes back as 0 and the text empty.
    tw::Bundle::setMainBundlePath(makeBundle(QStringLiteral("Bare.app"), {}));
    EXPECT_EQ(OPXAppInfo::reminderWindowInterval(), 0.0);
    EXPECT_TRUE(OPXAppInfo::installerID().isEmpty());
}

TEST_F(ApplicationFactsTest, BuildIdentifierIsKeptOnceStored)
{
    tw::Bundle::setMainBundlePath(makeBundle(QStringLiteral("A.app"), {{QStringLiteral("BuildID"), QStringLiteral("b-1")}}));
    // A stored identifier wins over the bundle's, so any left-over has to go before the first
    // read.
    tw::UserDefaults::standard().removeObject(QStringLiteral("BuildID"));
    EXPECT_EQ(LUNBuildID::value(), QStringLiteral("b-1"));
    // Reading the value stored it as a side effect.
    EXPECT_EQ(tw::UserDefaults::standard().stringForKey(QStringLiteral("BuildID")), QStringLiteral("b-1"));

    tw::Bundle::setMainBundlePath(makeBundle(QStringLiteral("B.app"), {{QStringLiteral("BuildID"), QStringLiteral("b-2")}}));
    // This one reads the current bundle and ignores the stored identifier, which is why the two
    // answers differ from here on.
    EXPECT_EQ(LUNBuildID::infoDictionaryValue().toString(), QStringLiteral("b-2"));
    EXPECT_EQ(LUNBuildID::value(), QStringLiteral("b-1"));
    tw::UserDefaults::standard().removeObject(QStringLiteral("BuildID"));
}

TEST_F(ApplicationFactsTest, OtherBundles)
{
    // The executable's name differs from the bundle's, and the short version is present but empty,
    // so each fallback below can be told apart.
    const QString editor = makeBundle(QStringLiteral("Editor.app"),
                                      {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Editor")},
                                       {QStringLiteral("CFBundleName"), QStringLiteral("Editor")},
                                       {QStringLiteral("CFBundleExecutable"), QStringLiteral("EditorBin")},
                                       {QStringLiteral("CFBundleShortVersionString"), QString()},
                                       {QStringLiteral("CFBundleVersion"), QStringLiteral("2.1")}});
    const QString bare = TreeBuilder(env().base()).dir(QStringLiteral("Bare Tool.app"));

    EXPECT_EQ(bundleIdentifierForBundleUrl(QUrl::fromLocalFile(editor)).value_or(QString()), QStringLiteral("com.example.Editor"));
    EXPECT_EQ(bundleNameForBundleUrl(QUrl::fromLocalFile(editor)).value_or(QString()), QStringLiteral("Editor"));
    EXPECT_EQ(executablePathForBundleUrl(QUrl::fromLocalFile(editor)), editor + QStringLiteral("/Contents/MacOS/EditorBin"));
    // Without a list the executable is taken to be named like the bundle, less its .app ending.
    EXPECT_EQ(executablePathForBundleUrl(QUrl::fromLocalFile(bare)), bare + QStringLiteral("/Contents/MacOS/Bare Tool"));
    EXPECT_FALSE(bundleIdentifierForBundleUrl(QUrl::fromLocalFile(bare)).has_value());
    EXPECT_FALSE(infoDictionaryForURL(QUrl::fromLocalFile(bare)).has_value());
    EXPECT_EQ(bundleVersionForBundlePath(editor).value_or(QString()), QStringLiteral("2.1")); // empty short version
    EXPECT_FALSE(bundleVersionForBundlePath(QString()).has_value());
    // The company is the second part of com.example.Editor, with its first letter raised for
    // display. The next line shows that without an identifier the company is left out.
    EXPECT_EQ(applicationDescriptionForBundlePath(editor), QStringLiteral("by Example, version: 2.1"));
    EXPECT_EQ(applicationDescriptionForBundlePath(bare), QStringLiteral("version: unknown"));
    EXPECT_EQ(applicationDescriptionForBundlePath(QString()), QString());

    // The second part of the identifier is the company; one with a single part, such as Tool, is
    // returned whole. No capital is added here, unlike in the description.
    const std::pair<const char *, const char *> companies[] = {
        {"com.apple.Safari", "apple"}, {"a.b", "b"}, {"Tool", "Tool"}};
    for (const auto &[identifier, company] : companies) {
        SCOPED_TRACE(identifier);
        const QString path = makeBundle(QStringLiteral("C-%1.app").arg(QLatin1String(identifier)),
                                        {{QStringLiteral("CFBundleIdentifier"), QLatin1String(identifier)}});
        EXPECT_EQ(companyNameForBundlePath(path).value_or(QString()), QLatin1String(company));
    }

    // The extensions of the document types are merged into a set, so txt listed twice counts once,
    // and an entry that is not a dictionary is passed over.
    const QVariantMap info{{QStringLiteral("CFBundleDocumentTypes"),
                            QVariantList{QVariantMap{{QStringLiteral("CFBundleTypeExtensions"),
                                                      QVariantList{QStringLiteral("txt"), QStringLiteral("md")}}},
                                         QVariantMap{{QStringLiteral("CFBundleTypeExtensions"),
                                                      QVariantList{QStringLiteral("txt")}}},
                                         QStringLiteral("not a dictionary")}}};
    EXPECT_EQ(fileExtensionsForInfoPlist(info), (QSet<QString>{QStringLiteral("txt"), QStringLiteral("md")}));
    EXPECT_TRUE(fileExtensionsForInfoPlist({}).isEmpty());
}

TEST(ViewFrameTest, EdgesCentreAndLayoutRules)
{
    const QRectF frame(10, 20, 11, 40);
    // Centring a width of 11 on 100 gives 94.5; setMidX drops the half and lands on a whole
    // coordinate, while setCenter keeps it.
    EXPECT_EQ(ViewFrame::setMidX(frame, 100).x(), 94);
    EXPECT_EQ(ViewFrame::setCenter(frame, {100, 50}).x(), 94.5);
    EXPECT_EQ(ViewFrame::setCenter(frame, {100, 50}).y(), 30);
    // These two move the frame and keep its size: a right edge of 50 puts x at 50 - 11 = 39.
    EXPECT_EQ(ViewFrame::setMaxX(frame, 50), QRectF(39, 20, 11, 40));
    EXPECT_EQ(ViewFrame::setMaxY(frame, 50), QRectF(10, 10, 11, 40));
    EXPECT_EQ(ViewFrame::setWidth(frame, 5), QRectF(10, 20, 5, 40));
    EXPECT_EQ(ViewFrame::maxY(frame), 60);
    EXPECT_EQ(ViewFrame::center(frame), QPointF(15.5, 40));

    // Only the vertical position is centred: 10 + (100 - 30) / 2 = 45. A size taller than the
    // area, 120 against 100, gets the whole area back.
    EXPECT_EQ(ViewFrame::multilineCenteredRect(QRectF(0, 10, 200, 100), QSizeF(150, 30)), QRectF(0, 45, 150, 30));
    EXPECT_EQ(ViewFrame::multilineCenteredRect(QRectF(0, 10, 200, 100), QSizeF(150, 120)), QRectF(0, 10, 200, 100));

    // The larger side is fitted and the other centred: 200 by 100 is halved to 100 by 50, leaving
    // 25 above and below. Smaller sizes are scaled up, as 50 by 50 becomes 100 by 100.
    EXPECT_EQ(ViewFrame::proportionalScalingRect({200, 100}, {100, 100}), QRectF(0, 25, 100, 50));
    EXPECT_EQ(ViewFrame::proportionalScalingRect({100, 200}, {100, 100}), QRectF(25, 0, 50, 100));
    EXPECT_EQ(ViewFrame::proportionalScalingRect({50, 50}, {100, 100}), QRectF(0, 0, 100, 100));
    EXPECT_EQ(ViewFrame::proportionalScalingRect({64, 64}, {64, 64}), QRectF(0, 0, 64, 64));
}

} // namespace
