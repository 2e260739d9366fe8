// The edit and name sheets, the outline's slider and the profiles page, offscreen.
#include "Classes/Plugins/Battery/QVAccountProfileFile.h"
#include "Classes/Plugins/Battery/QVProfilesOutlineModel.h"
#include "Classes/Plugins/Battery/ui/QVAccountsProfileView.h"
#include "Classes/Plugins/Battery/ui/QVBatteryProfileController.h"
#include "Classes/Plugins/Battery/ui/QVNewProfileController.h"
#include "Classes/Plugins/Battery/ui/QVPowerAdapterController.h"
#include "Classes/Plugins/Battery/ui/QVProfileSaveNameWindowController.h"
#include "Classes/Plugins/Battery/ui/QVSliderCell.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Hardware/PowerHardware.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "tests/support/TempEnvironment.h"

#include <QCheckBox>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

namespace {

// Fixture for the sheets and the page. The display starts at 0.5, while Wi-Fi and Bluetooth are
// left untouched and read as off. The observer is registered with an empty name, so posted
// collects every notification, and the tests count or look up the names they care about.
class ProfileSheets : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        fakes = std::make_unique<tw::FakePowerHardware>();
        fakes->displays->setDisplays({{0, tw::DisplayBrightnessFake::Display{true, true, true, 0.5f}}});
        tw::NotificationCenter::defaultCenter().addObserver(
            &observer, {}, nullptr, [this](const tw::Notification &n) { posted.append(n.name); });
    }
    void TearDown() override
    {
        // The callback writes into this fixture, so it is removed before the members go.
        tw::NotificationCenter::defaultCenter().removeObserver(&observer);
        fakes.reset();
        TempEnvironmentTest::TearDown();
    }
    std::unique_ptr<tw::FakePowerHardware> fakes;
    QObject observer;
    QStringList posted;
};

} // namespace

// A name needs at least one character that counts; spaces, hyphens and accented letters alone do
// not. The rows fit a range from A to z plus the digits: the bracket and the underscore lie
// between Z and a in ASCII and pass, while the brace comes just after z and fails.
TEST(ProfileNameRule, CharacterRule)
{
    // In the accented row with a 1, the literal is split in two because a hex escape would
    // otherwise take the digit as part of itself. That row passes thanks to the digit alone.
    const struct {
        const char *text;
        bool accepted;
    } rows[] = {{"", false},    {"   ", false}, {"- -", false}, {"\xC3\xA9\xC3\xA0", false},
                {"_", true},    {"Home", true}, {"\xC3\xA9" "1", true}, {"[", true}, {"{", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(QVProfileSaveNameWindowController::isCorrectProfileName(QString::fromUtf8(row.text)), row.accepted);
    }
    // The OK button follows the same rule while the text changes, without a separate call.
    QVProfileSaveNameWindowController sheet;
    sheet.profileNameTextField()->setText(QStringLiteral("  "));
    EXPECT_FALSE(sheet.okButton()->isEnabled());
    sheet.profileNameTextField()->setText(QStringLiteral("Trip"));
    EXPECT_TRUE(sheet.okButton()->isEnabled());
}

// The ten values are brightness, volume, Wi-Fi, Bluetooth and the can-change switch for both
// halves. The sheet works on its controls and writes to the profile only on saving, so cancelling
// needs no undo.
TEST_F(ProfileSheets, SaveWritesTenValuesCancelWritesNothing)
{
    auto profile = QVProfileObject::profileObject();
    profile->setProfileName(QStringLiteral("Home"));
    QVNewProfileController sheet;
    sheet.importProfileObject(profile, {profile});
    auto *battery = sheet.batteryProfileController();
    auto *adapter = sheet.powerAdapterController();
    // The Wi-Fi button is locked until the can-change switch of its own half is on; turning on the
    // battery's switch must not unlock the adapter's button.
    EXPECT_FALSE(battery->wifiButton()->isEnabled());
    battery->changeBluetoothWifiButton()->setChecked(true);
    EXPECT_TRUE(battery->wifiButton()->isEnabled());
    EXPECT_FALSE(adapter->wifiButton()->isEnabled());

    // The sheet's sliders run in percent, so 30 becomes 0.3 in the profile.
    battery->brightnessSlider()->setValue(30);
    battery->volumeSlider()->setValue(40);
    battery->wifiButton()->setChecked(true);
    battery->bluetoothButton()->setChecked(true);
    adapter->brightnessSlider()->setValue(70);
    adapter->volumeSlider()->setValue(80);

    // Cancelling gives result 0 and leaves the profile at 0.5. The controls keep their positions,
    // which is why the second opening can save the same values without importing the profile
    // again.
    sheet.open();
    sheet.cancelAccountSettings();
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_DOUBLE_EQ(profile->batteryBrightness(), 0.5);
    EXPECT_FALSE(profile->canChangeWiFiBluetoothBattery());

    sheet.open();
    // The profile already has a name, so saving ends the sheet at once with result 1 and no name
    // is asked for.
    sheet.saveAccountSettings();
    EXPECT_EQ(sheet.result(), 1);
    // The percentage passes through a float before it is stored, hence the exact comparison with
    // the widened float.
    EXPECT_EQ(profile->batteryBrightness(), double(0.3f));
    EXPECT_EQ(profile->batteryVolume(), double(0.4f));
    EXPECT_TRUE(profile->wifiBatteryState());
    EXPECT_TRUE(profile->bluetoothBatteryState());
    EXPECT_TRUE(profile->canChangeWiFiBluetoothBattery());
    EXPECT_EQ(profile->powerAdapterBrightness(), double(0.7f));
    EXPECT_EQ(profile->powerAdapterVolume(), double(0.8f));
    // Nothing was changed in the adapter's radio controls, so these stay as read from the
    // hardware.
    EXPECT_FALSE(profile->wifiPowerAdapterState());
    EXPECT_FALSE(profile->canChangeWiFiBluetoothPowerAdapter());
    // The outline's parameters follow.
    EXPECT_FLOAT_EQ(profile->profileParametersArrayForEnergySourceType(1)->at(0)->value(), 0.3f);
}

// Saving a profile without a name opens the name sheet first. A name already used in the imported
// list leads to a question; Cancel keeps the name sheet open with nothing written, and Replace
// ends both steps.
TEST_F(ProfileSheets, UnnamedProfileAsksForANameWithReplaceAndCancel)
{
    auto home = QVProfileObject::profileObject();
    home->setProfileName(QStringLiteral("Home"));
    auto unnamed = QVProfileObject::profileObject();
    QVNewProfileController sheet;
    sheet.importProfileObject(unnamed, {home, unnamed});
    sheet.open();
    sheet.saveAccountSettings();
    QVProfileSaveNameWindowController *names = sheet.saveNameWindowController();
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->isVisible());
    // Here 1001 means Cancel and 1000 means Replace. The confirmation for removing a profile uses
    // the two numbers the other way round, so they cannot be shared.
    QList<int> answers = {1001, 1000};
    QStringList asked;
    // Replaces the real question and answers within the same call, so the checks can follow
    // okButtonPressed directly. An answer is used up per question, which also means that a third
    // question would find the list empty.
    names->setReplaceQuestion([&](const QString &name, std::function<void(int)> done) {
        asked.append(name);
        done(answers.takeFirst());
    });
    names->profileNameTextField()->setText(QStringLiteral("Home"));
    names->okButtonPressed(); // Cancel: the name sheet stays
    EXPECT_TRUE(names->isVisible());
    EXPECT_FALSE(unnamed->isHasProfileName());
    names->okButtonPressed(); // Replace
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Home"), QStringLiteral("Home")}));
    EXPECT_EQ(unnamed->profileName(), QStringLiteral("Home"));
    EXPECT_EQ(sheet.result(), 1);

    // A new name ends at once; the field starts empty each time.
    auto other = QVProfileObject::profileObject();
    // The same sheet is used again with another profile, and its name sheet is the same object, so
    // the text from the last round must be gone. Trip is not in the list, so the question is not
    // asked.
    sheet.importProfileObject(other, {home, other});
    sheet.open();
    sheet.saveAccountSettings();
    EXPECT_TRUE(names->profileNameTextField()->text().isEmpty());
    names->profileNameTextField()->setText(QStringLiteral("Trip"));
    names->okButtonPressed();
    EXPECT_EQ(other->profileName(), QStringLiteral("Trip"));
}

// Dragging the slider in the outline writes to the profile and posts at each position, so the
// change can be applied while the mouse is still down. The end of the drag is reported separately.
TEST_F(ProfileSheets, SliderWritesAndPostsAtEveryStep)
{
    auto profile = QVProfileObject::profileObject();
    QVProfileParameter *brightness = profile->profileParametersArrayForEnergySourceType(1)->at(0);
    // The cell is given a retained parameter, which keeps the profile alive for as long as the
    // cell uses it.
    QVSliderCell slider(profile->retainedParameter(brightness));
    QList<double> finished;
    QObject::connect(&slider, &QVSliderCell::trackingFinished, &slider,
                     [&](QVProfileParameter *, double value) { finished.append(value); });
    slider.setSliderDown(true);
    // The slider has 1000 steps. Three different positions give three posts, and the top position
    // is 1.0.
    for (const int position : {0, 500, 1000}) {
        slider.setSliderPosition(position);
        EXPECT_EQ(profile->batteryBrightness(), double(float(slider.doubleValue())));
    }
    EXPECT_EQ(profile->batteryBrightness(), double(1.0f));
    EXPECT_EQ(posted.count(kOPXReloadSelectedAccountProfileSettingsNotification), 3);
    // Letting go posts once more, making four, and emits trackingFinished a single time with the
    // final value, not with those passed on the way.
    slider.setSliderDown(false);
    EXPECT_EQ(posted.count(kOPXReloadSelectedAccountProfileSettingsNotification), 4);
    EXPECT_EQ(finished, (QList<double>{1.0}));
    slider.setSliderDown(true);
    slider.setSliderPosition(0);
    EXPECT_DOUBLE_EQ(profile->batteryBrightness(), double(0.1f)); // the slider's floor
}

TEST_F(ProfileSheets, ProfilesPageAddsAndTogglesInPlace)
{
    QVAccountsProfileView page;
    page.controller()->setThisDeviceHasBattery(true);
    page.resize(600, 500);
    page.loadAccountProfiles();
    page.show();
    page.addButton()->click();
    page.addButton()->click();
    ASSERT_EQ(page.outlineView()->model()->rowCount(), 2);
    // Adding profiles does not by itself make the remove button usable; a current row in the
    // outline does.
    EXPECT_FALSE(page.removeButton()->isEnabled());
    page.outlineView()->setCurrentIndex(page.outlineView()->model()->index(1, 0));
    EXPECT_TRUE(page.removeButton()->isEnabled());
    EXPECT_EQ(page.controller()->selectedProfileObject(), page.controller()->profileObjects().at(1));

    // Open profile 0's battery half and click "Off"/"On" of Wi-Fi.
    QAbstractItemModel *model = page.outlineView()->model();
    const QModelIndex profile = model->index(0, 0);
    page.outlineView()->expand(profile);
    // Child 0 of a profile is its battery half, and in it row 2, column 1 is the Wi-Fi cell. Both
    // levels are expanded before the cell's widget is asked for.
    const QModelIndex half = model->index(0, 0, profile);
    page.outlineView()->expand(half);
    const QModelIndex wifi = model->index(2, 1, half);
    QWidget *cell = page.outlineView()->indexWidget(wifi);
    ASSERT_TRUE(cell);
    const auto segments = cell->findChildren<QToolButton *>();
    ASSERT_EQ(segments.size(), 2);
    const auto &first = page.controller()->profileObjects().at(0);
    const bool before = first->wifiBatteryState();
    // Segment 0 is on and segment 1 is off. The click goes to the one that is not active, so it is
    // a real change from either state.
    segments.at(before ? 1 : 0)->click();
    EXPECT_EQ(first->wifiBatteryState(), !before);
    // A click in the outline reaches the file at once, with no separate save step.
    EXPECT_EQ(QVAccountProfileFile::load(QVAccountProfileFile::defaultPath()).at(0)->wifiBatteryState(), !before);
    EXPECT_TRUE(qobject_cast<QVSliderCell *>(page.outlineView()->indexWidget(model->index(0, 1, half))));

    // The flat list loads a profile; the label names it.
    page.tableView()->clicked(page.tableView()->model()->index(1, 2));
    EXPECT_TRUE(page.controller()->profileObjects().at(1)->isLoaded());
    EXPECT_TRUE(posted.contains(kOPXLoadCurrentAccountProfileNotification));
    // The loaded profile's name is drawn red; every title has its picture.
    EXPECT_EQ(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // A profile that is not loaded gives no colour at all, so the view draws it in its default
    // one.
    EXPECT_FALSE(model->index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(qvariant_cast<QIcon>(model->index(0, 0).data(Qt::DecorationRole)).isNull());
    // Model indexes do not survive a reload, so the half is looked up from the root again and the
    // earlier index is not used.
    const QModelIndex freshHalf = model->index(1, 0, model->index(0, 0)); // the list was reloaded
    EXPECT_FALSE(qvariant_cast<QIcon>(freshHalf.data(Qt::DecorationRole)).isNull());
}
