// The General preferences pane: each control against the key it stores.

#include "core/ui/Preferences/General/QVGeneralPreferencesController.h"

#include "Common/LUNPreferredLanguages.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/LaunchServices/LoginItems.h"
#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"
#include "tests/support/CountingLoginItems.h"
#include "tests/support/TempEnvironment.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

const QString kDomain = QStringLiteral("com.zavrin.Tidewell.general-pane-test");

using tw::test::CountingLoginItems;

class GeneralPaneTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        defaults = std::make_unique<tw::UserDefaults>(kDomain);
        storage = std::make_unique<OPXGeneralPreferencesStorage>(*defaults);
        defaults->synchronize();
        model = std::make_unique<OPXGeneralPreferencesPaneModel>(*storage, *defaults, &loginItems);
        model->setNotificationPoster([](const QString &) {});
    }
    void TearDown() override
    {
        LUNSetPreferredLanguagesOverride(std::nullopt);
        TempEnvironmentTest::TearDown();
    }
    std::unique_ptr<QVGeneralPreferencesController> pane(bool diskImage = false)
    {
        return std::make_unique<QVGeneralPreferencesController>(*model, diskImage);
    }
    QVariant stored(const QString &key) const { return tw::UserDefaults::persistentDomain(kDomain).value(key); }

    CountingLoginItems loginItems;
    std::unique_ptr<tw::UserDefaults> defaults;
    std::unique_ptr<OPXGeneralPreferencesStorage> storage;
    std::unique_ptr<OPXGeneralPreferencesPaneModel> model;
};

TEST_F(GeneralPaneTest, ControlsStoreTheirKeys)
{
    auto p = pane();
    EXPECT_TRUE(p->enableMenuAppButton()->isChecked()); // registered default
    EXPECT_FALSE(p->requestsUserAttentionButton()->isChecked());

    p->requestsUserAttentionButton()->click();
    EXPECT_EQ(stored(QStringLiteral("RequestsUserAttention")), QVariant(true));

    p->requestUserAttentionTypeButton()->click();
    EXPECT_EQ(stored(QStringLiteral("RequestUserAttentionType")).toULongLong(), 0u);
    p->requestUserAttentionTypeButton()->click();
    EXPECT_EQ(stored(QStringLiteral("RequestUserAttentionType")).toULongLong(), 10u);

    p->matrixRow(1)->click();
    EXPECT_EQ(stored(QStringLiteral("RequestUserAttentionFrequency")).toLongLong(), 1);
    p->matrixRow(0)->click();
    EXPECT_EQ(stored(QStringLiteral("RequestUserAttentionFrequency")).toLongLong(), 0);

    p->enableMenuAppButton()->click();
    EXPECT_FALSE(storage->isMenuApplicationEnabled());
    p->enableMenuAppButton()->click();
    EXPECT_EQ(stored(QStringLiteral("MenuApplicationEnabled")), QVariant(true));
    EXPECT_EQ(loginItems.calls, (QList<bool>{false, false, true}));
}

TEST_F(GeneralPaneTest, RetentionFieldAndItsEmptyValue)
{
    auto p = pane();
    EXPECT_EQ(p->daysTextField()->text(), QStringLiteral("10"));
    p->daysTextField()->setText(QStringLiteral("30"));
    emit p->daysTextField()->editingFinished();
    EXPECT_EQ(storage->numberOfDaysToKeepBackups(), 30u);

    p->daysTextField()->clear();
    emit p->daysTextField()->editingFinished();
    EXPECT_EQ(storage->numberOfDaysToKeepBackups(), 10u);
    EXPECT_EQ(p->daysTextField()->text(), QStringLiteral("10"));
}

TEST_F(GeneralPaneTest, AttentionControlsFollowTheSwitchAndStoredValues)
{
    storage->setRequestUserAttentionFrequency(2);
    auto off = pane();
    EXPECT_FALSE(off->requestUserAttentionTypeButton()->isEnabled());
    EXPECT_FALSE(off->matrixRow(0)->isEnabled());
    EXPECT_TRUE(off->matrixRow(1)->isChecked()); // frequency 2 shows the second row

    storage->setRequestsUserAttention(true);
    storage->setRequestUserAttentionType(0);
    auto on = pane();
    EXPECT_TRUE(on->requestUserAttentionTypeButton()->isEnabled());
    EXPECT_TRUE(on->requestUserAttentionTypeButton()->isChecked());
    EXPECT_TRUE(on->matrixRow(1)->isEnabled());
}

TEST_F(GeneralPaneTest, DiskImageDisablesTheMenuApplicationSwitch)
{
    auto p = pane(true);
    EXPECT_FALSE(p->enableMenuAppButton()->isEnabled());
    EXPECT_TRUE(p->enableMenuAppButton()->toolTip().contains(QStringLiteral("Tidewell")));
    EXPECT_TRUE(pane(false)->enableMenuAppButton()->toolTip().isEmpty());
}

TEST_F(GeneralPaneTest, TrackingBlockIsHiddenAndRetentionOrderFollowsTheLanguage)
{
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh-Hant")}) {
        SCOPED_TRACE(language.toStdString());
        LUNSetPreferredLanguagesOverride(QStringList{language});
        auto p = pane();
        p->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
        EXPECT_FALSE(p->trackingButton()->isVisible());
        const int days = p->daysTextField()->geometry().x();
        const int labelA = p->backupLabelA()->geometry().x();
        EXPECT_EQ(days < labelA, language == QLatin1String("zh-Hant"));
        EXPECT_LT(std::max(days, labelA), p->backupLabelB()->geometry().x());
    }
}

} // namespace
