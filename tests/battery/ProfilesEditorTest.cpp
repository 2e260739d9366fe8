// The profiles editor's logic: naming, loading, removing, renaming, the
// outline and the flat table, without a window.
#include "Classes/Plugins/Battery/QVAccountProfileFile.h"
#include "Classes/Plugins/Battery/QVAccountsProfileController.h"
#include "Classes/Plugins/Battery/QVProfileNaming.h"
#include "Classes/Plugins/Battery/QVProfilesOutlineModel.h"
#include "Classes/Plugins/Battery/QVProfilesTableModel.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Hardware/PowerHardware.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "tests/support/TempEnvironment.h"

#include <QAbstractItemModelTester>
#include <QFile>

namespace {

// Fixture for the controller and its two models. The profiles file lies in the test's own folder,
// the two dialogs are replaced by callbacks that answer at once, and the four profile
// notifications are recorded in the order they arrive. The power source is AC, so edits to the
// battery half concern the half that is not in use.
class ProfilesEditor : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        fakes = std::make_unique<tw::FakePowerHardware>();
        fakes->displays->setDisplays({{0, tw::DisplayBrightnessFake::Display{true, true, true, 0.5f}}});
        fakes->powerSources->setPowerSourceDescription(
            QVariantMap{{QStringLiteral("Power Source State"), QStringLiteral("AC Power")}});
        controller = std::make_unique<QVAccountsProfileController>();
        // Set before any profile is added, because adding one saves the list.
        controller->setProfilesPath(path());
        controller->setThisDeviceHasBattery(true);
        // The confirmation records the flag it was given and answers with the current value of
        // answer. The reply comes within the same call, so a test can check the result right after
        // deleteProfile.
        controller->setRemovalConfirmation([this](bool isOne, std::function<void(int)> done) {
            confirmations.append(isOne);
            done(answer);
        });
        controller->setDuplicateNameAlert([this](const QString &name) { duplicateAlerts.append(name); });
        // Only these four names are observed. Tests can therefore compare the whole recorded list,
        // order included, without other notifications getting in between.
        for (const QString &name :
             {kOPXLoadCurrentAccountProfileNotification, kOPXUnloadCurrentAccountProfileNotification,
              kOPXReloadSelectedAccountProfileSettingsNotification, kOPXCurrentBatteryProfileNameChangedNotification})
            tw::NotificationCenter::defaultCenter().addObserver(
                &observer, name, nullptr, [this](const tw::Notification &n) { posted.append(n.name); });
    }
    void TearDown() override
    {
        // The observer goes first, then the controller and last the fake hardware, the reverse of
        // the order in which they were set up.
        tw::NotificationCenter::defaultCenter().removeObserver(&observer);
        controller.reset();
        fakes.reset();
        TempEnvironmentTest::TearDown();
    }
    QString path() { return env().base() + QStringLiteral("/accountProfile.plist"); }
    QStringList names() const
    {
        QStringList result;
        for (const auto &p : controller->profileObjects())
            result.append(p->profileName());
        return result;
    }
    // Returns a shared pointer for the row as it is now. Rows shift when a profile is removed, so
    // a test that follows one profile across a removal has to keep the pointer.
    QVProfileObjectPtr at(int row) const { return controller->profileObjects().at(row); }
    // Adds the profiles through the controller, so they get names and are saved, and then clears
    // the record so that a test sees only its own notifications.
    void addProfiles(int count)
    {
        for (int i = 0; i < count; ++i)
            controller->addProfile(0);
        posted.clear();
    }

    std::unique_ptr<tw::FakePowerHardware> fakes;
    std::unique_ptr<QVAccountsProfileController> controller;
    QObject observer;
    QStringList posted;
    QList<bool> confirmations;
    QStringList duplicateAlerts;
    // 1001 confirms the removal and 1000 declines it.
    int answer = 1001;
};

// The text a new profile is named after; the tests build the numbered names from it.
const QString L = QStringLiteral("Custom Profile");

} // namespace

// A new profile gets the plain text, or the lowest free number from 2 up if that is taken. With 2
// and 5 in use the result is 3, with only 4 in use it is 2, and with 2 and 3 in use it is 4.
// Suffixes that are not such a number, like 1, 01, a lone space or 2 b, do not occupy one.
TEST(ProfileNaming, NewAndCopyNames)
{
    const struct {
        QStringList names;
        const char *expected;
    } rows[] = {
        {{}, "Custom Profile"},
        {{L}, "Custom Profile 2"},
        {{L, L + QStringLiteral(" 2"), L + QStringLiteral(" 5")}, "Custom Profile 3"},
        {{L, L + QStringLiteral(" 4")}, "Custom Profile 2"},
        {{L, L + QStringLiteral(" 2"), L + QStringLiteral(" 3")}, "Custom Profile 4"},
        {{L, L + QStringLiteral(" 1"), L + QStringLiteral(" ")}, "Custom Profile 2"},
        {{L, L + QStringLiteral(" 1"), L + QStringLiteral(" 2")}, "Custom Profile 3"},
        {{L, L + QStringLiteral(" 01"), L + QStringLiteral(" 2 b")}, "Custom Profile 2"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.names.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(QVProfileNaming::nameForNewProfileObject(row.names, L), QLatin1String(row.expected));
    }
    const QString copy = QStringLiteral("copy");
    EXPECT_EQ(QVProfileNaming::nameForCopy({QStringLiteral("Home")}, QStringLiteral("Home"), copy),
              QStringLiteral("Home copy"));
    EXPECT_EQ(QVProfileNaming::nameForCopy({QStringLiteral("Home"), QStringLiteral("Home copy")},
                                           QStringLiteral("Home"), copy),
              QStringLiteral("Home copy 2"));
    // Copying something that is already a copy continues its numbering and does not append the
    // word a second time.
    EXPECT_EQ(QVProfileNaming::nameForCopy({QStringLiteral("Home copy")}, QStringLiteral("Home copy"), copy),
              QStringLiteral("Home copy 2"));
    // The copies share one series: the unnumbered copy counts as the first, 2 and 4 are taken, so
    // 3 is next.
    EXPECT_EQ(QVProfileNaming::nameForCopy(
                  {QStringLiteral("Work copy"), QStringLiteral("Work copy 2"), QStringLiteral("Work copy 4")},
                  QStringLiteral("Work"), copy),
              QStringLiteral("Work copy 3"));
    // The suffix is the first number missing from 2 up, which is why a list holding just 4 gives
    // 2.
    EXPECT_EQ(QVProfileNaming::gapSuffix({2, 3, 5}), QStringLiteral("4"));
    EXPECT_EQ(QVProfileNaming::gapSuffix({4}), QStringLiteral("2"));
    // Trailing text after the digits does not rule a string out here, but a leading zero does.
    EXPECT_TRUE(QVProfileNaming::stringIsUnsignedNumberMoreThanOne(QStringLiteral("7b")));
    EXPECT_FALSE(QVProfileNaming::stringIsUnsignedNumberMoreThanOne(QStringLiteral("01")));
}

TEST_F(ProfilesEditor, AddAndCopyNameSaveAndReplaceNamesakes)
{
    // There is no file yet, so the list starts empty and the first name has no number.
    controller->loadAccountProfiles();
    addProfiles(3);
    EXPECT_EQ(names(), (QStringList{L, L + QStringLiteral(" 2"), L + QStringLiteral(" 3")}));
    EXPECT_EQ(QVAccountProfileFile::load(path()).size(), 3);

    controller->selectProfileObject(at(0));
    controller->copyToNewProfile();
    // The row is selected again before the second copy, so both copies come from the first
    // profile. Without this, the numbering would be tested on a copy of a copy.
    controller->selectProfileObject(at(0));
    controller->copyToNewProfile();
    EXPECT_EQ(names().mid(3), (QStringList{L + QStringLiteral(" copy"), L + QStringLiteral(" copy 2")}));
    EXPECT_EQ(controller->editProfileObject(), at(4)); // the sheet holds the newest profile

    // A freed number is taken again.
    at(1)->setProfileName(QStringLiteral("Other"));
    controller->addProfile(0);
    EXPECT_EQ(names().last(), L + QStringLiteral(" 2"));
    // No profile before row 5 has the same name, so the search ends at the profile itself and
    // gives its own row.
    EXPECT_EQ(controller->indexOfduplicateProfileObject(at(5)), 5);
}

// At most one profile is loaded. Loading posts the load notification and then the name change;
// asking for the profile that is already loaded does nothing, so its settings are not applied
// again.
TEST_F(ProfilesEditor, LoadingPostsOnlyForANewProfile)
{
    addProfiles(2);
    EXPECT_FALSE(controller->currentProfileObject());
    // With nothing loaded the label is the bare format text without a profile name.
    EXPECT_EQ(controller->profileLabelText(), QStringLiteral("CurrentProfileFormat"));

    controller->selectProfileObject(at(1));
    controller->activateSelectedProfile();
    EXPECT_EQ(posted, (QStringList{kOPXLoadCurrentAccountProfileNotification,
                                   kOPXCurrentBatteryProfileNameChangedNotification}));
    EXPECT_EQ(controller->currentProfileObject(), at(1));
    posted.clear();
    controller->changeCurrentProfileObject(at(1));
    EXPECT_TRUE(posted.isEmpty());
    // Loading another profile takes the mark from the one before it.
    controller->changeCurrentProfileObject(at(0));
    EXPECT_FALSE(at(1)->isLoaded());
    EXPECT_TRUE(at(0)->isLoaded());

    // A manual change unloads every profile.
    postUnloadCurrentAccountProfile();
    EXPECT_FALSE(at(0)->isLoaded());
}

// Removal depends on the answer, on whether the profile is the loaded one, and on what is left to
// select afterwards. The first profile is loaded here, so removing the second must stay silent.
TEST_F(ProfilesEditor, RemovingProfiles)
{
    addProfiles(3);
    controller->changeCurrentProfileObject(at(0));
    posted.clear();
    QList<int> selectedRows;
    QObject::connect(controller.get(), &QVAccountsProfileController::selectRowRequested, controller.get(),
                     [&](int row) { selectedRows.append(row); });

    // "No" removes nothing.
    controller->selectProfileObject(at(1));
    answer = 1000;
    controller->deleteProfile();
    EXPECT_EQ(controller->profileObjects().size(), 3);

    // Another profile: nothing posted; the next row becomes the selection.
    answer = 1001;
    // Held by pointer because the third profile moves from row 2 to row 1 once the second is
    // removed, and both the selection and the edit sheet must then refer to it.
    const QVProfileObjectPtr third = at(2);
    controller->deleteProfile();
    EXPECT_EQ(names(), (QStringList{L, L + QStringLiteral(" 3")}));
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(controller->selectedProfileObject(), third);
    EXPECT_EQ(controller->editProfileObject(), third);

    // The loaded one: unloaded and announced, the label says so.
    controller->selectProfileObject(at(0));
    controller->deleteProfile();
    // The unload comes first and the name change second, so whoever updates a label on the second
    // already finds no profile loaded.
    EXPECT_EQ(posted, (QStringList{kOPXUnloadCurrentAccountProfileNotification,
                                   kOPXCurrentBatteryProfileNameChangedNotification}));
    EXPECT_EQ(controller->profileLabelText(), QStringLiteral("CurrentProfileFormat"));
    EXPECT_EQ(names(), (QStringList{L + QStringLiteral(" 3")}));

    // The last row: no selection left, and no stale selected profile.
    controller->selectProfileObject(at(0));
    controller->deleteProfile();
    EXPECT_TRUE(controller->profileObjects().isEmpty());
    EXPECT_FALSE(controller->selectedProfileObject());
    EXPECT_FALSE(controller->editProfileObject());
    // One entry per removal that took place; the declined one asked for no row. Row 1 and row 0
    // are where the next profile moved up, and -1 tells the view to clear its selection.
    EXPECT_EQ(selectedRows, (QList<int>{1, 0, -1}));
    EXPECT_TRUE(QVAccountProfileFile::load(path()).isEmpty());
}

// The answer is to decline, so the same three profiles serve both calls. The flag handed to the
// confirmation is false with one profile checked and true with two, and it depends on the check
// marks, as the selected row is the same both times.
TEST_F(ProfilesEditor, CheckedCountChoosesTheConfirmationText)
{
    addProfiles(3);
    controller->selectProfileObject(at(0));
    answer = 1000;
    at(0)->setIsChecked(true);
    controller->deleteProfile();
    at(1)->setIsChecked(true);
    controller->deleteProfile();
    EXPECT_EQ(confirmations, (QList<bool>{false, true}));
}

// Editing a name in the outline passes through begin, change and end. Only the end writes to the
// profile, and a duplicate or empty name leaves the old one in place.
TEST_F(ProfilesEditor, RenamingInPlace)
{
    addProfiles(2);
    controller->changeCurrentProfileObject(at(0));
    controller->currentProfileObject();
    const QString label = controller->profileLabelText();
    posted.clear();

    controller->selectProfileObject(at(1));
    controller->controlTextDidBeginEditing();
    // The return value is the text the field should show. Blanks alone are not accepted, so the
    // call answers with the last accepted text, Tr, and the field falls back to it.
    EXPECT_EQ(controller->controlTextDidChange(QStringLiteral("Tr")), QStringLiteral("Tr"));
    EXPECT_EQ(controller->controlTextDidChange(QStringLiteral("   ")), QStringLiteral("Tr"));
    controller->controlTextDidEndEditing(at(1), QStringLiteral("Travel"));
    EXPECT_EQ(at(1)->profileName(), QStringLiteral("Travel"));
    // The renamed profile is not the loaded one, so the label stays the same, but the name change
    // is announced all the same.
    EXPECT_EQ(controller->profileLabelText(), label);
    EXPECT_EQ(posted, (QStringList{kOPXCurrentBatteryProfileNameChangedNotification}));

    // The first profile has this name. The alert is told the name, and the profile keeps Travel.
    controller->controlTextDidEndEditing(at(1), L);
    EXPECT_EQ(duplicateAlerts, (QStringList{L}));
    EXPECT_EQ(at(1)->profileName(), QStringLiteral("Travel"));
    controller->controlTextDidEndEditing(at(1), QString());
    EXPECT_EQ(at(1)->profileName(), QStringLiteral("Travel"));
    // Its own name is not a duplicate.
    EXPECT_FALSE(controller->profileAlreadyExistsWithName(QStringLiteral("Travel")));
}

// With a battery the tree has three levels: profile, half, parameter. Without one the halves are
// left out and the four parameters hang directly under the profile.
TEST_F(ProfilesEditor, OutlineShapeWithAndWithoutBattery)
{
    addProfiles(2);
    for (const bool battery : {true, false}) {
        SCOPED_TRACE(battery);
        // Set before the model is built, so the model has the right shape from the start and the
        // tester checks it as a whole.
        controller->setThisDeviceHasBattery(battery);
        QVProfilesOutlineModel model(controller.get());
        // The tester checks the model's indexes, parents and counts, and ends the test at the
        // first inconsistency.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_EQ(model.rowCount(), 2);
        const QModelIndex profile = model.index(0, 0);
        EXPECT_EQ(model.data(profile).toString(), L);
        EXPECT_TRUE(model.flags(profile) & Qt::ItemIsEditable);
        EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("Copy to new profile"));
        // The parent of the parameter rows: the profile itself, or its adapter half at row 1 if
        // there is a battery. The checks below then serve both shapes.
        QModelIndex parameterParent = profile;
        if (battery) {
            ASSERT_EQ(model.rowCount(profile), 2);
            EXPECT_EQ(model.data(model.index(0, 0, profile)).toString(), QStringLiteral("Battery"));
            EXPECT_EQ(model.data(model.index(1, 0, profile), QVProfilesOutlineModel::ImageNameRole).toString(),
                      QStringLiteral("vilkaImage.png"));
            // Halves are only headings. If they could be selected, the selection would not stand
            // for a profile.
            EXPECT_FALSE(model.flags(model.index(0, 0, profile)) & Qt::ItemIsSelectable);
            parameterParent = model.index(1, 0, profile);
        }
        ASSERT_EQ(model.rowCount(parameterParent), 4);
        QStringList kinds;
        for (int row = 0; row < 4; ++row)
            kinds.append(model.data(model.index(row, 0, parameterParent)).toString());
        EXPECT_EQ(kinds, (QStringList{QStringLiteral("Brightness"), QStringLiteral("Volume"),
                                      QStringLiteral("WifiState"), QStringLiteral("BluetoothState")}));
        // Without a battery the parameters are the power-adapter half's.
        EXPECT_EQ(model.parameterAt(model.index(0, 0, parameterParent))->energySourceTypeOwner()->typeOfEnergySource(),
                  0);
        controller->changeCurrentProfileObject(at(0));
        EXPECT_TRUE(model.data(model.index(0, 0), QVProfilesOutlineModel::IsLoadedRole).toBool());
        // Unloaded again for the second pass. Loading a profile that is already loaded does
        // nothing, so the loaded mark would otherwise be left over from the first pass and prove
        // nothing.
        controller->unloadAllProfileObjects();
    }
}

TEST_F(ProfilesEditor, OutlineEditsWriteSaveAndPost)
{
    addProfiles(1);
    controller->changeCurrentProfileObject(at(0));
    posted.clear();
    QVProfilesOutlineModel model(controller.get());
    // The first child of the first profile, its battery half; its row 0, column 1 is the
    // brightness value.
    const QModelIndex batteryHalf = model.index(0, 0, model.index(0, 0));
    const QModelIndex brightness = model.index(0, 1, batteryHalf);
    // A drag: every step writes and re-applies the loaded profile.
    for (const double step : {0.4, 0.45, 0.9}) {
        ASSERT_TRUE(model.setData(brightness, step, QVProfilesOutlineModel::SliderValueRole));
        EXPECT_EQ(at(0)->batteryBrightness(), double(float(step)));
    }
    // Three steps give three of both notifications. The load is posted because the edited profile
    // is the loaded one, and this happens even though the device runs on the adapter.
    EXPECT_EQ(posted.count(kOPXReloadSelectedAccountProfileSettingsNotification), 3);
    EXPECT_EQ(posted.count(kOPXLoadCurrentAccountProfileNotification), 3);
    // The file has the value of the last step.
    EXPECT_EQ(QVAccountProfileFile::load(path()).at(0)->batteryBrightness(), double(0.9f));

    const QModelIndex wifi = model.index(2, 1, batteryHalf);
    const bool before = at(0)->wifiBatteryState();
    // The active segment is 0 for on and 1 for off.
    EXPECT_EQ(model.data(wifi, QVProfilesOutlineModel::SegmentRole).toInt(), before ? 0 : 1);
    // The fixture does not turn Wi-Fi on, so the state before is off and segment 0 switches it on.
    // The change is in the file as soon as the call returns.
    ASSERT_TRUE(model.setData(wifi, 0, QVProfilesOutlineModel::SegmentRole));
    EXPECT_EQ(at(0)->wifiBatteryState(), !before);
    EXPECT_EQ(QVAccountProfileFile::load(path()).at(0)->wifiBatteryState(), !before);
}

TEST_F(ProfilesEditor, FlatTable)
{
    addProfiles(2);
    QVProfilesTableModel model(controller.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<bool> removeEnabled;
    QObject::connect(&model, &QVProfilesTableModel::removeButtonEnabledChanged, &model,
                     [&](bool on) { removeEnabled.append(on); });
    // Checking the first profile makes removal possible, and unchecking the only checked one takes
    // it back, so there is one signal for each change.
    model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole);
    model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(removeEnabled, (QList<bool>{true, false}));
    model.pressButton(1, QVProfilesTableModel::LoadColumn);
    EXPECT_TRUE(at(1)->isLoaded());
    EXPECT_TRUE(model.data(model.index(1, 3), QVProfilesTableModel::IsLoadedRole).toBool());
    // The button for loading is disabled on the row that is already loaded.
    EXPECT_FALSE(model.data(model.index(1, 2), QVProfilesTableModel::ButtonEnabledRole).toBool());
    // A click below the last row arrives as row -1 and must be ignored. The read on the next line
    // shows that the model still works.
    model.pressButton(-1, QVProfilesTableModel::LoadColumn);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), L);
}

// The list grows with its rows until the space is used up: 400 less 40 leaves 360. Three rows of
// 20 need 68, which is 60 and 8 more, and 30 rows are cut to 360. The position moves by the same
// amount, 360 - 68 = 292, so position plus height stays at 360. With no rows the height is 0,
// without the extra 8.
TEST(ProfilesListFrame, HeightRule)
{
    EXPECT_EQ(QVAccountsProfileController::scrollViewFrame(400, 40, 0, 20, 500), QRectF(0, 360, 500, 0));
    EXPECT_EQ(QVAccountsProfileController::scrollViewFrame(400, 40, 3, 20, 500), QRectF(0, 360 - 68, 500, 68));
    EXPECT_EQ(QVAccountsProfileController::scrollViewFrame(400, 40, 30, 20, 500), QRectF(0, 0, 500, 360));
}
