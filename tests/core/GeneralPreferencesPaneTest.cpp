// The General pane's actions: the menu-application switch and its login
// item, the analytics opt-out, the attention mappings and the disk-image test.

#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Hardware/Volumes.h"
#include "Platform/LaunchServices/LoginItems.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"
#include "tests/support/TempEnvironment.h"

namespace {

// A domain of the test's own, used both to create the defaults and to read them back.
const QString kDomain = QStringLiteral("com.zavrin.Tidewell.pane-test");

// Stands in for the system's login items and keeps the calls in order as "identifier:on" or
// "identifier:off". Every change reports success, and no application is ever found running.
class RecordingLoginItems : public tw::LoginItemService {
public:
    bool setLoginItemEnabled(const QString &identifier, bool enabled) override
    {
        calls.append(identifier + (enabled ? QStringLiteral(":on") : QStringLiteral(":off")));
        return true;
    }
    std::optional<tw::RunningApplication> runningApplication(const QString &) override { return std::nullopt; }
    bool terminate(const tw::RunningApplication &) override { return true; }
    QStringList calls;
};

// Wires the model to real defaults and storage, but to a recorder for login items, notifications
// and the disk-image question. The model is given references to the members declared above it; as
// members are destroyed in reverse order, it goes before them.
class GeneralPreferencesPaneTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        defaults = std::make_unique<tw::UserDefaults>(kDomain);
        storage = std::make_unique<OPXGeneralPreferencesStorage>(*defaults);
        defaults->synchronize();
        model = std::make_unique<OPXGeneralPreferencesPaneModel>(*storage, *defaults, &loginItems);
        model->setNotificationPoster([this](const QString &name) { posted.append(name); });
        // The member is read at the time of the call, so a test can change unmountable after the
        // model is set up.
        model->setUnmountableCheck([this] { return unmountable; });
    }
    // Asks the persistent domain and not the defaults object, so a value that was set but not yet
    // synchronised does not show.
    QVariant stored(const QString &key) const { return tw::UserDefaults::persistentDomain(kDomain).value(key); }

    RecordingLoginItems loginItems;
    std::unique_ptr<tw::UserDefaults> defaults;
    std::unique_ptr<OPXGeneralPreferencesStorage> storage;
    std::unique_ptr<OPXGeneralPreferencesPaneModel> model;
    QStringList posted;
    bool unmountable = false;
};

const QString kOn = QStringLiteral("com.zavrin.Tidewell.LoginHelper:on");
const QString kOff = QStringLiteral("com.zavrin.Tidewell.LoginHelper:off");

// Switching off and switching on differ in two ways: only switching on synchronises the defaults,
// and it makes two login item calls where switching off makes one.
TEST_F(GeneralPreferencesPaneTest, MenuApplicationSwitchStoresAndRegisters)
{
    EXPECT_TRUE(model->menuAppSetEnabled(false));
    EXPECT_FALSE(storage->isMenuApplicationEnabled());
    EXPECT_FALSE(stored(QStringLiteral("MenuApplicationEnabled")).isValid()); // not synchronised
    EXPECT_EQ(loginItems.calls, QStringList{kOff});

    // Forgets the call from switching off, so the list below holds only what switching on did.
    loginItems.calls.clear();
    EXPECT_TRUE(model->menuAppSetEnabled(true));
    EXPECT_EQ(stored(QStringLiteral("MenuApplicationEnabled")), QVariant(true)); // synchronised
    EXPECT_EQ(loginItems.calls, (QStringList{kOff, kOn})); // off and on again starts the bundled helper
}

// Both conditions are needed: the stored switch is on and the application does not run from a disk
// image. Each of the last two rows breaks one of them.
TEST_F(GeneralPreferencesPaneTest, StartRegistersTheHelperOnlyWhenEnabledAndNotOnADiskImage)
{
    const struct {
        bool enabled, unmountable, registers;
    } rows[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "enabled " << row.enabled << " disk image " << row.unmountable);
        storage->setMenuApplicationEnabled(row.enabled);
        unmountable = row.unmountable;
        loginItems.calls.clear();
        model->registerMenuApplicationAtStart();
        // Looks only for the "on" call, so an "off" call before it is allowed.
        EXPECT_EQ(loginItems.calls.contains(kOn), row.registers);
    }
}

TEST_F(GeneralPreferencesPaneTest, TrackingOptOutIsStoredSynchronisedAndAnnounced)
{
    // The argument means "allowed", while the client keeps the opposite: false is stored as it is
    // and turns optOut on.
    model->toggleTracking(false);
    EXPECT_EQ(stored(QStringLiteral("OPXAllowTracking")), QVariant(false));
    EXPECT_TRUE(OPXAnalyticsClient::shared().optOut());
    // One notification for each change; the list is not cleared, so the second change brings it to
    // two.
    EXPECT_EQ(posted, QStringList{QStringLiteral("com.orlanex.preferences")});

    model->toggleTracking(true);
    EXPECT_EQ(stored(QStringLiteral("OPXAllowTracking")), QVariant(true));
    // The client is shared by the whole process, so ending with tracking on leaves it opted in for
    // later tests.
    EXPECT_FALSE(OPXAnalyticsClient::shared().optOut());
    EXPECT_EQ(posted.size(), 2);
}

TEST(GeneralPreferencesPaneMappingTest, AttentionControlsAndStoredValues)
{
    // A checked box is stored as 0 and an unchecked one as 10. Going back, only 0 reads as
    // checked, so the mapping is not a full round trip: a stored 5 shows as unchecked, and
    // unchecked maps to 10.
    EXPECT_EQ(OPXGeneralPreferencesPaneModel::typeForCheckState(true), 0u);
    EXPECT_EQ(OPXGeneralPreferencesPaneModel::typeForCheckState(false), 10u);
    for (quint64 type : {10u, 1u, 5u})
        EXPECT_FALSE(OPXGeneralPreferencesPaneModel::checkStateForType(type));
    EXPECT_TRUE(OPXGeneralPreferencesPaneModel::checkStateForType(0));

    EXPECT_EQ(OPXGeneralPreferencesPaneModel::frequencyForRow(0), 0);
    EXPECT_EQ(OPXGeneralPreferencesPaneModel::frequencyForRow(1), 1);
    EXPECT_EQ(OPXGeneralPreferencesPaneModel::rowForFrequency(0), 0);
    EXPECT_EQ(OPXGeneralPreferencesPaneModel::rowForFrequency(1), 1);
    // The row does not keep the stored value: 2 shows as row 1, and row 1 maps back to 1.
    EXPECT_EQ(OPXGeneralPreferencesPaneModel::rowForFrequency(2), 1); // shown as row 1
}

TEST(GeneralPreferencesPaneMappingTest, DiskImageMounts)
{
    // Either the device or the file system type can give an image away: /dev/sdb1 looks like an
    // ordinary disk, yet squashfs marks it as an image. A plain disk, a network share and a memory
    // file system must not match.
    const struct {
        const char *source, *type;
        bool image;
    } rows[] = {
        {"/dev/loop3", "hfsplus", true},  {"/dev/sr0", "iso9660", true}, {"/dev/sdb1", "squashfs", true},
        {"Tidewell.AppImage", "fuse.Tidewell.AppImage", true},           {"/dev/nvme0n1p2", "ext4", false},
        {"server:/export", "nfs", false}, {"tmpfs", "tmpfs", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.source);
        // Only the source and the type are filled in, so the answer has to come from these two
        // fields.
        tw::MountEntry mount;
        mount.source = QString::fromLatin1(row.source);
        mount.fileSystemType = QString::fromLatin1(row.type);
        EXPECT_EQ(OPXGeneralPreferencesPaneModel::isDiskImageMount(mount), row.image);
    }
}

} // namespace
