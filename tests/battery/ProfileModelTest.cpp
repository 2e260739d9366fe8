// Battery profiles: halves and parameters, the manual-change rule and the
// profiles file.
#include "Classes/Plugins/Battery/QVAccountProfileFile.h"
#include "Classes/Plugins/Battery/QVProfileObject.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Hardware/PowerHardware.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>

namespace {

class ProfileModel : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because path() reads the environment it prepares.
        TempEnvironmentTest::SetUp();
        fakes = std::make_unique<tw::FakePowerHardware>();
        fakes->displays->setDisplays({{0, tw::DisplayBrightnessFake::Display{true, true, true, 0.5f}}});
        fakes->audio->setVolumeReading(0.25f);
        fakes->wifi->setInterfaceNames({QStringLiteral("wlan0")});
        fakes->wifi->setPower(true);
        fakes->powerSources->setPowerSourceDescription(
            QVariantMap{{QStringLiteral("Power Source State"), QStringLiteral("Battery Power")}});
        // The callback captures this, so it must be removed again before the fixture goes away.
        // The notification center is shared by the process and outlives a single test.
        tw::NotificationCenter::defaultCenter().addObserver(
            &observer, kOPXUnloadCurrentAccountProfileNotification, nullptr,
            [this](const tw::Notification &) { ++unloads; });
    }
    void TearDown() override
    {
        // Removed before anything else is torn down, so that no later post can reach the counter
        // of a destroyed fixture.
        tw::NotificationCenter::defaultCenter().removeObserver(&observer);
        fakes.reset();
        TempEnvironmentTest::TearDown();
    }
    QString path() { return env().base() + QStringLiteral("/accountProfile.plist"); }

    std::unique_ptr<tw::FakePowerHardware> fakes;
    QObject observer;
    int unloads = 0;
};

// Finds a parameter by half (1 battery, 0 power adapter) and kind (1 brightness, 2 volume, 3
// Wi-Fi, 4 Bluetooth). An unknown half gives an empty optional, which value_or turns into an empty
// list, so both an unknown half and an unknown kind end in null. The tests dereference the result
// directly and must ask for pairs that exist. The pointer is borrowed and does not keep the
// profile alive.
QVProfileParameter *parameter(const QVProfileObjectPtr &profile, qint32 half, qint32 kind)
{
    const auto parameters = profile->profileParametersArrayForEnergySourceType(half);
    for (QVProfileParameter *p : parameters.value_or(QList<QVProfileParameter *>{}))
        if (p->profileParameterEnumName() == kind)
            return p;
    return nullptr;
}

} // namespace

TEST_F(ProfileModel, FilledFromTheSystemWithTwoHalves)
{
    const auto profile = QVProfileObject::profileObject();
    EXPECT_TRUE(profile->isBatteryWorking());
    EXPECT_FALSE(profile->isHasProfileName());
    EXPECT_FALSE(profile->isLoaded());
    EXPECT_DOUBLE_EQ(profile->batteryBrightness(), 0.5);
    EXPECT_DOUBLE_EQ(profile->powerAdapterVolume(), 0.25);
    EXPECT_TRUE(profile->wifiPowerAdapterState());
    // The fixture leaves Bluetooth alone, and the profile reads that as off.
    EXPECT_FALSE(profile->bluetoothBatteryState());

    // The position in this list is not the type number: battery (type 1) comes first and the power
    // adapter (type 0) second. Code that indexes the list depends on this order.
    const auto halves = profile->energySourceProfileTypesArray();
    ASSERT_EQ(halves.size(), 2);
    EXPECT_EQ(halves[0]->typeOfEnergySource(), 1);
    EXPECT_EQ(halves[1]->typeOfEnergySource(), 0);
    for (auto *half : halves) {
        EXPECT_EQ(half->profileOwner(), profile.get());
        // The pairs are parameter type and kind. Type 1 goes with the two values that have a
        // number, brightness and volume, and type 0 with the two on/off states, Wi-Fi and
        // Bluetooth. The order counts too, since other tests take brightness as entry 0 of a half.
        QList<std::pair<qint32, qint32>> shape;
        for (QVProfileParameter *p : half->profileParametersArray()) {
            EXPECT_EQ(p->profileOwner(), profile.get());
            EXPECT_EQ(p->energySourceTypeOwner(), half);
            shape.append({p->profileParameterType(), p->profileParameterEnumName()});
        }
        EXPECT_EQ(shape, (QList<std::pair<qint32, qint32>>{{1, 1}, {1, 2}, {0, 3}, {0, 4}}));
    }
    EXPECT_FLOAT_EQ(parameter(profile, 1, 1)->value(), 0.5f);
    EXPECT_TRUE(parameter(profile, 0, 3)->isChecked());
    // A type that is neither half gives no list at all, which callers can tell apart from a half
    // with an empty list.
    EXPECT_FALSE(profile->profileParametersArrayForEnergySourceType(2).has_value());

    // No readable brightness or volume: -1 in both halves.
    fakes->displays->setDisplays({});
    fakes->audio->setDevice(0);
    // A second profile is needed, because the first one already holds the values read when it was
    // built.
    const auto bare = QVProfileObject::profileObject();
    EXPECT_EQ(bare->batteryBrightness(), -1.0);
    EXPECT_EQ(bare->powerAdapterVolume(), -1.0);
}

// The setCorrect methods write to the half in use, chosen by isBatteryWorking. For brightness and
// volume a difference that is too small is dropped; a larger one is stored and posts the unload
// notification, since the settings no longer match the loaded profile.
TEST_F(ProfileModel, ManualChangesFollowTheActiveHalf)
{
    const auto profile = QVProfileObject::profileObject();
    // A step of 0.019 is below the limit, so the value is not stored and nothing is posted. The
    // step of 0.021 further down is above it, which places the limit between the two.
    profile->setCorrectBrightness(0.5 + 0.019);
    EXPECT_DOUBLE_EQ(profile->batteryBrightness(), 0.5);
    EXPECT_EQ(unloads, 0);
    profile->setCorrectBrightness(0.5 + 0.021);
    EXPECT_DOUBLE_EQ(profile->batteryBrightness(), 0.521);
    // Only the half in use took the change; the other still has the value read from the display.
    EXPECT_DOUBLE_EQ(profile->powerAdapterBrightness(), 0.5);
    EXPECT_EQ(unloads, 1);

    // From here on the same setters must reach the power adapter half. The volume moves from 0.25
    // to 0.9, well over the limit, so the count goes from 1 to 2.
    profile->setIsBatteryWorking(false);
    profile->setCorrectVolume(0.9);
    EXPECT_DOUBLE_EQ(profile->powerAdapterVolume(), 0.9);
    EXPECT_DOUBLE_EQ(profile->batteryVolume(), 0.25);
    EXPECT_EQ(unloads, 2);
    // The getter follows the same choice of half as the setter.
    EXPECT_DOUBLE_EQ(profile->correctVolume(), 0.9);

    // The radio states are stored in the half in use as well, but they do not count as a manual
    // change: the number of unloads stays at 2.
    profile->setCorrectWifiState(false);
    profile->setCorrectBluetoothState(true);
    EXPECT_FALSE(profile->wifiPowerAdapterState());
    EXPECT_TRUE(profile->wifiBatteryState());
    EXPECT_TRUE(profile->bluetoothPowerAdapterState());
    EXPECT_EQ(unloads, 2);
}

// A parameter has no value of its own that could drift from the profile: setting it must change
// the matching field of its half and leave the same field of the other half as it was.
TEST_F(ProfileModel, ParametersWriteThroughByHalfAndKind)
{
    const auto profile = QVProfileObject::profileObject();
    struct Row {
        qint32 half, kind;
        std::function<double(const QVProfileObject &)> field;
        std::function<double(const QVProfileObject &)> otherHalf;
    };
    const Row rows[] = {
        {1, 1, &QVProfileObject::batteryBrightness, &QVProfileObject::powerAdapterBrightness},
        {1, 2, &QVProfileObject::batteryVolume, &QVProfileObject::powerAdapterVolume},
        {0, 1, &QVProfileObject::powerAdapterBrightness, &QVProfileObject::batteryBrightness},
        {0, 2, &QVProfileObject::powerAdapterVolume, &QVProfileObject::batteryVolume},
    };
    for (const Row &row : rows) {
        // The trace number joins half and kind, so battery volume (half 1, kind 2) shows as 12 and
        // adapter brightness (half 0, kind 1) as 1.
        SCOPED_TRACE(row.half * 10 + row.kind);
        const double before = row.otherHalf(*profile);
        // The number has more digits than a float can hold. The profile's field is a double, but a
        // value written through a parameter is narrowed to float first, so the exact comparison
        // below is with the widened float and not with 0.123456789.
        parameter(profile, row.half, row.kind)->setValue(0.123456789);
        EXPECT_EQ(row.field(*profile), double(0.123456789f));
        EXPECT_EQ(row.otherHalf(*profile), before);
    }
    struct Flag {
        qint32 half, kind;
        bool (QVProfileObject::*field)() const;
        bool (QVProfileObject::*otherHalf)() const;
    };
    const Flag flags[] = {
        {1, 3, &QVProfileObject::wifiBatteryState, &QVProfileObject::wifiPowerAdapterState},
        {1, 4, &QVProfileObject::bluetoothBatteryState, &QVProfileObject::bluetoothPowerAdapterState},
        {0, 3, &QVProfileObject::wifiPowerAdapterState, &QVProfileObject::wifiBatteryState},
        {0, 4, &QVProfileObject::bluetoothPowerAdapterState, &QVProfileObject::bluetoothBatteryState},
    };
    for (const Flag &row : flags) {
        SCOPED_TRACE(row.half * 10 + row.kind);
        QVProfileParameter *p = parameter(profile, row.half, row.kind);
        const bool other = ((*profile).*row.otherHalf)();
        // Writes the opposite of the current state, so a row makes a real change whatever the
        // field held before. A parameter that ignored the write would fail on the next line.
        p->setIsChecked(!((*profile).*row.field)());
        EXPECT_EQ(((*profile).*row.field)(), p->isChecked());
        EXPECT_EQ(((*profile).*row.otherHalf)(), other);
    }

    // Kind 5 writes the can-change switch of its half; kinds without a field write nothing.
    QVEnergySourceTypeOfProfileObject *adapter = profile->energySourceProfileTypesArray().at(1);
    // This kind is not among the four that a half lists, so the parameter is built by hand. Both
    // owners are set before the write: the half selects which switch is meant, and the profile is
    // the object that receives it.
    QVProfileParameter canChange(0, QVProfileParameterCanChangeWiFiBluetooth);
    canChange.setEnergySourceTypeOwner(adapter);
    canChange.setProfileOwner(profile.get());
    canChange.setIsChecked(true);
    EXPECT_TRUE(profile->canChangeWiFiBluetoothPowerAdapter());
    EXPECT_FALSE(profile->canChangeWiFiBluetoothBattery());
    QVProfileParameter unnamed(1, 9);
    unnamed.setEnergySourceTypeOwner(adapter);
    unnamed.setProfileOwner(profile.get());
    unnamed.setValue(0.99);
    EXPECT_NE(profile->powerAdapterBrightness(), 0.99);
    // An unknown kind has a null name, while a default-constructed parameter has a placeholder
    // text. Callers that test for a missing name have to expect both.
    EXPECT_TRUE(unnamed.profileParameterStringName().isNull());
    EXPECT_EQ(QVProfileParameter().profileParameterStringName(), QStringLiteral("ParameterHasNoName"));
}

// There are two ways to duplicate a profile. One makes a fresh profile with the same values, the
// other a full copy with its identity. The last part checks how long a parameter keeps its profile
// alive.
TEST_F(ProfileModel, CopiesAndRetainedParameters)
{
    auto profile = QVProfileObject::profileObject();
    profile->setProfileName(QStringLiteral("Home"));
    profile->setIsLoaded(true);
    profile->setIsChecked(true);
    profile->setBatteryVolume(0.75);
    profile->setCanChangeWiFiBluetoothBattery(true);
    // The source changes before the duplicates are made, so the twin is expected off battery
    // although the original was created on battery power.
    fakes->powerSources->updateDescription({{QStringLiteral("Power Source State"), QStringLiteral("AC Power")}});

    // The twin takes over the values, here the volume of 0.75, but not the name, the loaded and
    // checked marks or the can-change switch. Otherwise two profiles could carry one name or both
    // count as loaded.
    const auto twin = profile->createNewProfileObjectWithTheSameParameterValues();
    EXPECT_NE(twin, profile);
    EXPECT_FALSE(twin->isHasProfileName());
    EXPECT_FALSE(twin->isLoaded());
    EXPECT_FALSE(twin->isChecked());
    EXPECT_FALSE(twin->isBatteryWorking());
    EXPECT_FALSE(twin->canChangeWiFiBluetoothBattery());
    EXPECT_DOUBLE_EQ(twin->batteryVolume(), 0.75);
    // The twin has parameters of its own, already tied to its own fields.
    EXPECT_FLOAT_EQ(parameter(twin, 1, 2)->value(), 0.75f);

    // The full copy keeps the name and both marks, so a caller that adds it to a list has to deal
    // with the namesake itself.
    const auto copy = profile->copy();
    EXPECT_EQ(copy->profileName(), QStringLiteral("Home"));
    EXPECT_TRUE(copy->isLoaded());
    EXPECT_TRUE(copy->isChecked());

    // A cell's parameter keeps its profile alive after the list lets it go.
    std::weak_ptr<QVProfileObject> weak = profile;
    auto held = profile->retainedParameter(parameter(profile, 1, 1));
    profile.reset();
    ASSERT_FALSE(weak.expired());
    held->setValue(0.3);
    EXPECT_FLOAT_EQ(float(weak.lock()->batteryBrightness()), 0.3f);
    held.reset();
    // The profile must go as soon as the held parameter does. This holds only while parameters and
    // halves point back to their profile without owning it; an owning pointer back would form a
    // cycle and leak the profile.
    EXPECT_TRUE(weak.expired());
}

TEST_F(ProfileModel, FileRoundTrip)
{
    EXPECT_TRUE(QVAccountProfileFile::load(path()).isEmpty()); // no file at first start

    auto first = QVProfileObject::profileObject();
    first->setProfileName(QStringLiteral("Home"));
    // Stored as a double in memory and read back as the nearest float, so a saved value can differ
    // slightly from the one that was set.
    first->setBatteryBrightness(0.123456789);
    first->setWifiBatteryState(true);
    first->setIsLoaded(true);
    // Both switches are set to true so that false after loading proves they are not part of the
    // file.
    first->setCanChangeWiFiBluetoothBattery(true);
    first->setCanChangeWiFiBluetoothPowerAdapter(true);
    auto second = QVProfileObject::profileObject(); // unnamed
    second->setIsChecked(true);
    // The value -1 stands for a reading that was not available and must survive the round trip
    // unchanged, without being clamped to zero.
    second->setPowerAdapterVolume(-1);
    ASSERT_TRUE(QVAccountProfileFile::save({first, second}, path()));

    const QVProfileList read = QVAccountProfileFile::load(path());
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0]->profileName(), QStringLiteral("Home"));
    EXPECT_EQ(read[0]->batteryBrightness(), double(0.12345679f));
    EXPECT_TRUE(read[0]->wifiBatteryState());
    EXPECT_TRUE(read[0]->isLoaded());
    // The power source is not saved either. A loaded profile reports the adapter as its source
    // even though the fixture runs on battery, and until that is set, correctBrightness answers
    // with the adapter's value, as checked below.
    EXPECT_FALSE(read[0]->isBatteryWorking());
    EXPECT_FALSE(read[0]->canChangeWiFiBluetoothBattery());
    EXPECT_FALSE(read[0]->canChangeWiFiBluetoothPowerAdapter());
    EXPECT_EQ(read[0]->correctBrightness(), read[0]->powerAdapterBrightness());
    // The parameters are rebuilt on loading and show the decoded values.
    EXPECT_FLOAT_EQ(parameter(read[0], 1, 1)->value(), 0.12345679f);
    EXPECT_FALSE(read[1]->isHasProfileName());
    EXPECT_TRUE(read[1]->isChecked());
    EXPECT_EQ(read[1]->powerAdapterVolume(), -1.0);

    // The record's keys, in the archive.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A keyed archive keeps its objects in one flat list under this key. The profile records are
    // told apart from class entries and strings by the key isLoaded.
    const QVariantList objects = tw::propertyListFromData(file.readAll()).toMap().value(QStringLiteral("$objects")).toList();
    QStringList keys;
    for (const QVariant &object : objects)
        if (object.toMap().contains(QStringLiteral("isLoaded")))
            keys = object.toMap().keys();
    keys.sort();
    // The exact set of keys is the file format: a renamed, added or dropped key fails here. The
    // checked mark is the one stored under isSelected. The comparison is made on sorted lists, so
    // the order of encoding does not matter.
    QStringList expected = {QStringLiteral("$class"), QStringLiteral("profileName"), QStringLiteral("batteryBrightness"),
                            QStringLiteral("batteryVolume"), QStringLiteral("bluetoothBatteryState"),
                            QStringLiteral("wifiBatteryState"), QStringLiteral("powerAdapterBrightness"),
                            QStringLiteral("powerAdapterVolume"), QStringLiteral("bluetoothPowerAdapterState"),
                            QStringLiteral("wifiPowerAdapterState"), QStringLiteral("isSelected"),
                            QStringLiteral("isLoaded")};
    expected.sort();
    EXPECT_EQ(keys, expected);
}

// A file that cannot be read as a list of profiles gives an empty list and is moved aside with its
// bytes intact. Without the move, the next save would overwrite data that the user may still want.
TEST_F(ProfileModel, UndecodableFilesAreKeptAside)
{
    // A well-formed archive whose object is of a class the profiles file does not expect.
    class Other : public tw::Archivable {
    public:
        QString className() const override { return QStringLiteral("NSColor"); }
        void encode(tw::KeyedArchiver &archiver) const override { archiver.encodeBool(true, QStringLiteral("x")); }
    };
    // The class name is right, but the brightness is a text, so decoding has to fail on the value
    // and not on the class.
    class WrongTypes : public tw::Archivable {
    public:
        QString className() const override { return QVProfileObject::kClassName; }
        void encode(tw::KeyedArchiver &archiver) const override
        {
            archiver.encodeObject(QStringLiteral("Home"), QStringLiteral("profileName"));
            archiver.encodeObject(QStringLiteral("bright"), QStringLiteral("batteryBrightness"));
        }
    };
    // A list where the name belongs; it must not be turned into some string.
    class NumberName : public tw::Archivable {
    public:
        QString className() const override { return QVProfileObject::kClassName; }
        void encode(tw::KeyedArchiver &archiver) const override
        {
            archiver.encodeObject(QVariantList{1, 2}, QStringLiteral("profileName"));
        }
    };
    const struct {
        const char *label;
        QByteArray data;
    } rows[] = {
        {"damaged", QByteArray("bplist00 garbage")},
        {"another class", tw::KeyedArchiver::archivedData(QVariantList{QVariant::fromValue(tw::ArchivablePtr(std::make_shared<Other>()))})},
        {"a key of the wrong type", tw::KeyedArchiver::archivedData(QVariantList{QVariant::fromValue(tw::ArchivablePtr(std::make_shared<WrongTypes>()))})},
        {"a name that is not a string", tw::KeyedArchiver::archivedData(QVariantList{QVariant::fromValue(tw::ArchivablePtr(std::make_shared<NumberName>()))})},
        {"a root that is not a list", tw::KeyedArchiver::archivedData(QStringLiteral("profiles"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        // Makes sure that archiving worked, since an empty file would test a different case.
        ASSERT_FALSE(row.data.isEmpty());
        // The folder is emptied for every row. A copy left by the previous row would push the next
        // one to the name with -2 and fail the check on the plain suffix.
        QDir(env().base()).removeRecursively();
        QDir().mkpath(env().base());
        tw::test::TreeBuilder(env().base()).file(QStringLiteral("accountProfile.plist"), row.data);
        EXPECT_TRUE(QVAccountProfileFile::load(path()).isEmpty());
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_EQ(tw::test::readAll(path() + QStringLiteral(".unreadable")), row.data);
    }
    // A later save leaves the kept copy; a second unreadable file gets its own name.
    ASSERT_TRUE(QVAccountProfileFile::save({QVProfileObject::profileObject()}, path()));
    EXPECT_EQ(QVAccountProfileFile::load(path()).size(), 1);
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral(".unreadable")));
    // Overwrites the good file just saved. As the first kept copy still exists, this one goes to
    // the next free name, and neither replaces the other.
    tw::test::TreeBuilder(env().base()).file(QStringLiteral("accountProfile.plist"), "junk");
    EXPECT_TRUE(QVAccountProfileFile::load(path()).isEmpty());
    EXPECT_EQ(tw::test::readAll(path() + QStringLiteral(".unreadable-2")), "junk");
}
