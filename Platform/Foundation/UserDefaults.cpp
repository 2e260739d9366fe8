/*
 * Keeps settings in one property-list file per domain and answers lookups from three layers:
 * command-line arguments, then stored values, then registered defaults. Objects for the same
 * domain share one store, found through a registry of weak pointers. The store caches the file's
 * values and keeps unsaved changes apart, so that a write by the autosave, synchronize or the
 * destructor merges just those changes into the current file. Each object's own lock is released
 * before its store is asked, and change signals are emitted after the store's lock is released.
 */
#include "Platform/Foundation/UserDefaults.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/OpenStepPropertyList.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>

#include <limits>
#include <vector>

namespace tw {

// ---------------------------------------------------------------------------
// UserDefaultsStore

namespace {

QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Allocated once and never destroyed, so it can still be used late in the exit of the process. The
// weak pointers leave the stores' lifetime to their users.
QHash<QString, std::weak_ptr<UserDefaultsStore>> &registry()
{
    static auto *stores = new QHash<QString, std::weak_ptr<UserDefaultsStore>>;
    return *stores;
}

constexpr int kAutosaveDelayMs = 500;

// An empty path, or a file whose top level is not a dictionary, reads as a domain without values.
QVariantMap readDomainFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QVariant value = readPropertyListFile(path);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// Pending changes over a domain's values: an invalid value is a removal.
void applyPending(QVariantMap &values, const QVariantMap &pending)
{
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        if (it.value().isValid())
            values.insert(it.key(), it.value());
        else
            values.remove(it.key());
    }
}

} // namespace

// Lookup and creation happen under one lock, so two threads asking for a domain get the same
// store; two stores would each have a cache and pending changes of their own.
std::shared_ptr<UserDefaultsStore> UserDefaultsStore::forDomain(const QString &domain)
{
    QMutexLocker lock(&registryMutex());
    auto &slot = registry()[domain];
    std::shared_ptr<UserDefaultsStore> store = slot.lock();
    if (!store) {
        store = std::make_shared<UserDefaultsStore>(domain);
        slot = store;
    }
    return store;
}

void UserDefaultsStore::synchronizeAll()
{
    std::vector<std::shared_ptr<UserDefaultsStore>> live;
    {
        QMutexLocker lock(&registryMutex());
        for (const auto &weak : std::as_const(registry())) {
            if (auto store = weak.lock())
                live.push_back(std::move(store));
        }
    }
    // Done after the registry's lock is released: synchronizing writes files and emits signals,
    // and a receiver that calls forDomain would otherwise wait for a lock its own thread holds.
    // The strong pointers keep the stores alive meanwhile.
    for (const auto &store : live)
        store->synchronize(nullptr);
}

UserDefaultsStore::UserDefaultsStore(const QString &domain) : m_domain(domain) {}

UserDefaultsStore::~UserDefaultsStore()
{
    QMutexLocker lock(&m_mutex);
    // Changes made for another location than the present one are dropped, as in loadLocked. Nobody
    // is left to hear of a failed write.
    if (!m_pending.isEmpty() && m_loadedPath == UserDefaults::pathForDomain(m_domain))
        writeLocked(nullptr);
}

// The store follows $HOME: when the domain's path changes (a test points HOME
// elsewhere), the values of the old location are dropped.
void UserDefaultsStore::loadLocked()
{
    const QString path = UserDefaults::pathForDomain(m_domain);
    if (m_loaded && path == m_loadedPath)
        return;
    m_values = readDomainFile(path);
    // Pending changes go as well, since they were made over the old file and must not be merged
    // into the one at the new path.
    m_pending.clear();
    m_loadedPath = path;
    m_loaded = true;
}

// The caller holds m_mutex and has called loadLocked, which sets the path written to. When the
// write fails, m_pending is kept and a later write tries again.
bool UserDefaultsStore::writeLocked(Error *error)
{
    if (m_loadedPath.isEmpty()) {
        if (error)
            *error = Error(kCocoaErrorDomain, kFileWriteUnknownError,
                           QStringLiteral("\"%1\" is not a valid defaults domain name.").arg(m_domain));
        return false;
    }
    // Merge into what is on disk now, so that keys other processes wrote
    // since our last read survive.
    QVariantMap merged = readDomainFile(m_loadedPath);
    // With {a: 1, b: 2, c: 3} on disk and a set to 5 and b removed here, the file becomes {a: 5,
    // c: 3}.
    applyPending(merged, m_pending);
    QDir().mkpath(QFileInfo(m_loadedPath).absolutePath());
    if (!writePropertyListFile(m_loadedPath, merged, PropertyListFormat::Binary, error))
        return false;
    m_pending.clear();
    return true;
}

// A key that is not stored gives an invalid value, which objectForKey takes as the sign to go on
// to the registered defaults.
QVariant UserDefaultsStore::value(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    loadLocked();
    return m_values.value(key);
}

QVariantMap UserDefaultsStore::values()
{
    QMutexLocker lock(&m_mutex);
    loadLocked();
    return m_values;
}

void UserDefaultsStore::setValue(const QString &key, const QVariant &value)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        loadLocked();
        const QVariant old = m_values.value(key);
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
        // A removal is recorded as an invalid value, because without an entry the next merge would
        // bring the key back from disk. Setting an equal value is recorded too, although no signal
        // follows.
        m_pending.insert(key, value);
        changed = old != value;
        scheduleAutosaveLocked();
    }
    // Emitted outside the locked block, so a receiver can read or set values in turn.
    if (changed)
        emit valueChanged(key);
}

// Changes reach the file shortly after they are made, without waiting for a
// synchronize or the quit path, so that a process that ends abruptly (a
// crash, a kill at the end of the session) keeps them. The write runs on the
// application's thread; bursts of changes share one write.
void UserDefaultsStore::scheduleAutosaveLocked()
{
    // Without an application object nothing is scheduled, and the change waits for synchronize or
    // the destructor.
    if (m_autosaveScheduled || !QCoreApplication::instance())
        return;
    m_autosaveScheduled = true;
    // A weak pointer, so the timer does not prolong the store's life; a store that goes first
    // writes its changes in the destructor.
    std::weak_ptr<UserDefaultsStore> weak = weak_from_this();
    dispatch::after(kAutosaveDelayMs, nullptr, [weak] {
        if (auto store = weak.lock())
            store->autosave();
    });
}

void UserDefaultsStore::autosave()
{
    QMutexLocker lock(&m_mutex);
    // Cleared under the lock before writing, so a change made after this write schedules the next
    // one. After a failed write the changes stay pending until another change or a synchronize.
    m_autosaveScheduled = false;
    loadLocked();
    if (!m_pending.isEmpty())
        writeLocked(nullptr);
}

// Returns false only when pending changes could not be written; the file is read again and
// differences are announced in either case.
bool UserDefaultsStore::synchronize(Error *error)
{
    QStringList changedKeys;
    bool ok = true;
    {
        QMutexLocker lock(&m_mutex);
        loadLocked();
        if (!m_pending.isEmpty())
            ok = writeLocked(error);
        // Re-read, picking up what other processes wrote; changes that could
        // not be written stay visible (and pending).
        QVariantMap fresh = readDomainFile(m_loadedPath);
        applyPending(fresh, m_pending);
        // Two passes are needed: with {a: 1, b: 2} cached and {a: 1, c: 3} read, the first finds
        // the new c and the second the vanished b.
        for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it) {
            if (m_values.value(it.key()) != it.value())
                changedKeys.append(it.key());
        }
        for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
            if (!fresh.contains(it.key()))
                changedKeys.append(it.key());
        }
        m_values = std::move(fresh);
    }
    for (const QString &key : std::as_const(changedKeys))
        emit valueChanged(key);
    return ok;
}

// ---------------------------------------------------------------------------
// UserDefaults

namespace {

struct StandardState {
    QMutex mutex;
    QString domain;                         // set explicitly; empty: derived
    QHash<QString, UserDefaults *> instances; // never deleted: callers keep references
    // Keeps the exit routine from being registered once more for each further domain.
    bool postRoutineAdded = false;
};

StandardState &standardState()
{
    static auto *state = new StandardState;
    return *state;
}

// Worked out on each call, so without a bundle identifier the domain follows the application name,
// and standard() may give another instance once that name is set.
QString derivedStandardDomain()
{
    const QString identifier = Bundle::mainBundle().bundleIdentifier();
    if (!identifier.isEmpty())
        return identifier;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("tidewell") : name;
}

// Text that does not parse is returned as it came, untrimmed. Plain text stays a string: "5" is
// not made a number here, but integerForKey converts it when asked.
QVariant parseArgumentValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("<?xml")) || trimmed.startsWith(QLatin1String("<!DOCTYPE"))
        || trimmed.startsWith(QLatin1String("<plist"))) {
        const QVariant value = propertyListFromData(trimmed.toUtf8());
        return value.isValid() ? value : QVariant(text);
    }
    // "<" also opens binary data in the OpenStep format, so the XML forms must have been tested
    // before this.
    static const QString openers = QStringLiteral("({<\"'");
    if (!trimmed.isEmpty() && openers.contains(trimmed.front())) {
        const QVariant value = propertyListFromOpenStepText(trimmed);
        return value.isValid() ? value : QVariant(text);
    }
    return text;
}

// Bool is left out on purpose of the callers, which test for it separately: stringForKey gives "1"
// for it, where QVariant's own conversion gives "true".
bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

// The lock is held through creation, so each domain gets a single instance.
UserDefaults &UserDefaults::standard()
{
    StandardState &state = standardState();
    QMutexLocker lock(&state.mutex);
    const QString domain = state.domain.isEmpty() ? derivedStandardDomain() : state.domain;
    if (UserDefaults *existing = state.instances.value(domain))
        return *existing;

    auto *defaults = new UserDefaults(domain);
    // An instance first asked for before the application object exists gets neither arguments nor
    // the quit hook, and later calls return it unchanged.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        defaults->setArguments(QCoreApplication::arguments());
        // As the context object of the connection below, the instance decides the thread its
        // handler runs on. The move is allowed here because this thread has just created it.
        if (defaults->thread() != app->thread())
            defaults->moveToThread(app->thread());
        QObject::connect(app, &QCoreApplication::aboutToQuit, defaults, [defaults] { defaults->synchronize(); });
    }
    if (!state.postRoutineAdded) {
        // Runs when the application object is destroyed, which also catches stores of other
        // domains and changes made after aboutToQuit.
        qAddPostRoutine(&UserDefaultsStore::synchronizeAll);
        state.postRoutineAdded = true;
    }
    state.instances.insert(domain, defaults);
    return *defaults;
}

// Applies to later calls of standard(); references already handed out keep their domain. An empty
// name goes back to the derived one.
void UserDefaults::setStandardDomain(const QString &domain)
{
    StandardState &state = standardState();
    QMutexLocker lock(&state.mutex);
    state.domain = domain;
}

QString UserDefaults::standardDomain()
{
    StandardState &state = standardState();
    QMutexLocker lock(&state.mutex);
    return state.domain.isEmpty() ? derivedStandardDomain() : state.domain;
}

UserDefaults::UserDefaults(const QString &domain, QObject *parent)
    : QObject(parent), m_domain(domain), m_store(UserDefaultsStore::forDomain(domain))
{
    // Each instance forwards its store's signal, so a change made through one is announced by all
    // instances of that domain.
    connect(m_store.get(), &UserDefaultsStore::valueChanged, this, &UserDefaults::valueChanged);
}

// The store writes pending changes when its last UserDefaults goes.
UserDefaults::~UserDefaults() = default;

QString UserDefaults::domain() const
{
    return m_domain;
}

// With 1 registered, 2 stored and "-level 3" on the command line, "level" gives the string "3";
// without the argument it gives 2, and after removal from the store 1.
QVariant UserDefaults::objectForKey(const QString &key) const
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_arguments.constFind(key);
        if (it != m_arguments.constEnd())
            return it.value();
    }
    const QVariant stored = m_store->value(key);
    if (stored.isValid())
        return stored;
    QMutexLocker lock(&m_mutex);
    return m_registration.value(key);
}

// An invalid value removes the key, while a value that cannot be part of a property list is
// refused and leaves the old one in place. An argument of the same name still hides what is set
// here.
void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        m_store->setValue(key, QVariant());
        return;
    }
    const QVariant normalized = normalizedPropertyList(value);
    if (!normalized.isValid()) {
        qWarning("UserDefaults: refusing a value of type %s for key \"%s\": not a property-list value",
                 value.typeName() ? value.typeName() : "?", qPrintable(key));
        return;
    }
    m_store->setValue(key, normalized);
}

void UserDefaults::removeObject(const QString &key)
{
    m_store->setValue(key, QVariant());
}

// For strings only the first letter or the numeric value counts: "YES", "true" and "1" are true,
// while "NO", "0" and "on" are false.
bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // Tested first because front() needs at least one character.
        if (s.isEmpty())
            return false;
        const QChar first = s.front().toLower();
        if (first == QLatin1Char('y') || first == QLatin1Char('t'))
            return true;
        return s.toDouble() != 0.0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Only NaN differs from itself; it has no integer value and gives 0.
        if (!(d == d))
            return 0;
        // The limits are 2^63 and its negative. Converting a double beyond them is undefined in
        // C++, so 1e19 gives the largest qint64 instead; within them the fraction is cut off, 2.9
        // becoming 2.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        bool ok = false;
        // Tried as an integer first because a double would round large values: "9007199254740993"
        // would lose its last digit. "12.7" fails here and becomes 12 through the double.
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        const double d = s.toDouble(&ok);
        // A string out of range gives 0, unlike a stored double, which is held to the nearest
        // limit.
        return ok && d == d && d < 9.2233720368547758e18 && d > -9.2233720368547758e18 ? qint64(d) : 0;
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return qint64(v.toULongLong());
    default:
        return isNumber(v) ? v.toLongLong() : 0;
    }
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isNumber(v))
        return v.toDouble();
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return 0.0;
}

// Booleans and numbers are turned into text; dates, data and collections give a null string.
QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(v))
        return v.toString();
    return {};
}

// Nothing is converted here: a string under the key gives empty data, and the array, dictionary
// and date readers are as strict.
QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    for (const QVariant &item : arrayForKey(key)) {
        // One item of another type empties the whole result, so a caller never gets a list with
        // items left out.
        if (item.metaType().id() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

// Adds to earlier registrations, the later value winning. Values that do not fit a property list
// are skipped without a message, and nothing registered here reaches the file or emits a signal.
void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        const QVariant normalized = normalizedPropertyList(it.value());
        if (normalized.isValid())
            m_registration.insert(it.key(), normalized);
    }
}

QVariantMap UserDefaults::registeredDefaults() const
{
    QMutexLocker lock(&m_mutex);
    return m_registration;
}

// Reads "-name value" pairs: "app -level 3 -v" gives level "3", and the last "-v" is ignored
// because no value follows.
QVariantMap UserDefaults::argumentDomainFromArguments(const QStringList &arguments)
{
    QVariantMap domain;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.size() < 2 || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("--"))
            continue;
        domain.insert(arg.mid(1), parseArgumentValue(arguments.at(i + 1)));
        // Steps over the value, so that in "-offset -5" the "-5" is not taken as a name.
        ++i;
    }
    return domain;
}

// Replaces the previous arguments as a whole, parsing them before the lock is taken.
void UserDefaults::setArguments(const QStringList &arguments)
{
    const QVariantMap parsed = argumentDomainFromArguments(arguments);
    QMutexLocker lock(&m_mutex);
    m_arguments = parsed;
}

// The stored layer alone, with changes not yet written included.
QVariantMap UserDefaults::persistentDomainForName() const
{
    return m_store->values();
}

// Layers are inserted from the weakest to the strongest, each overwriting the one before, so every
// key ends with the value objectForKey would choose.
QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QVariantMap result;
    {
        QMutexLocker lock(&m_mutex);
        result = m_registration;
    }
    const QVariantMap stored = m_store->values();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        result.insert(it.key(), it.value());
    QMutexLocker lock(&m_mutex);
    for (auto it = m_arguments.constBegin(); it != m_arguments.constEnd(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

bool UserDefaults::synchronize(Error *error)
{
    return m_store->synchronize(error);
}

// Reads the file itself, so changes still pending in a live store do not show.
QVariantMap UserDefaults::persistentDomain(const QString &domain)
{
    return readDomainFile(pathForDomain(domain));
}

// The name becomes part of a file name, where a slash would lead into another folder.
bool UserDefaults::isValidDomainName(const QString &domain)
{
    return !domain.isEmpty() && !domain.contains(QLatin1Char('/')) && !domain.contains(QChar(0))
        && domain != QLatin1String(".") && domain != QLatin1String("..");
}

// The empty path for an invalid name is what readDomainFile and writeLocked test for: reading then
// gives no values and writing fails with an error.
QString UserDefaults::pathForDomain(const QString &domain)
{
    if (!isValidDomainName(domain))
        return {};
    return userLibraryPath(QStringLiteral("Preferences/") + domain + QStringLiteral(".plist"));
}

} // namespace tw
