/*
 * Finds the session's keyboard layouts and names them as input-source identifiers.
 * enabledInputSourceIdentifiers asks one source after another; the text of each is reduced to XKB
 * layout and variant names, which identifierForXkbLayout looks up in a fixed table. An empty list
 * means "try the next source", so a program that failed and a text that names no layout are
 * treated alike. The parsers keep no state between calls; the shared service pointer and the
 * fake's list each have a mutex.
 */
#include "Platform/Desktop/InputSources.h"

#include "Platform/Foundation/Task.h"
#include "Platform/Hardware/HardwareRoots.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tw {

namespace {

// Guards sharedService, which stays null until shared() is first called.
QMutex sharedMutex;
std::shared_ptr<InputSources> sharedService;

const QString kLayoutPrefix = QStringLiteral("com.apple.keylayout.");
const QString kInputMethodPrefix = QStringLiteral("com.apple.inputmethod.");
// Holds for each program separately. Up to three run one after another, so a call in which all of
// them hit the limit waits for about 6 s.
constexpr int kProgramTimeoutMs = 2000;

// XKB layouts ("layout" or "layout(variant)") by their keyboard-layout names.
const QHash<QString, QString> &layoutNames()
{
    // Built once, on first use. Several keys may share a name, as us(dvorak) and gb(dvorak) both
    // give "Dvorak", so a name cannot be traced back to one XKB layout. A variant without an entry
    // of its own takes the name of its bare layout. Keys must be written without spaces, exactly
    // as identifierForXkbLayout joins them.
    static const QHash<QString, QString> names{
        {QStringLiteral("us"), QStringLiteral("US")},
        {QStringLiteral("us(intl)"), QStringLiteral("USInternational-PC")},
        {QStringLiteral("us(alt-intl)"), QStringLiteral("USInternational-PC")},
        {QStringLiteral("us(dvorak)"), QStringLiteral("Dvorak")},
        {QStringLiteral("us(chr)"), QStringLiteral("Cherokee-Nation")},
        {QStringLiteral("us(haw)"), QStringLiteral("Hawaiian")},
        {QStringLiteral("gb"), QStringLiteral("British")},
        {QStringLiteral("gb(extd)"), QStringLiteral("British-PC")},
        {QStringLiteral("gb(dvorak)"), QStringLiteral("Dvorak")},
        {QStringLiteral("ca"), QStringLiteral("Canadian")},
        {QStringLiteral("ca(multix)"), QStringLiteral("Canadian-CSA")},
        {QStringLiteral("ca(fr)"), QStringLiteral("Canadian-CSA")},
        {QStringLiteral("au"), QStringLiteral("Australian")},
        {QStringLiteral("ie"), QStringLiteral("Irish")},
        {QStringLiteral("ie(ogam)"), QStringLiteral("IrishExtended")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("at"), QStringLiteral("Austrian")},
        {QStringLiteral("ch"), QStringLiteral("SwissGerman")},
        {QStringLiteral("ch(fr)"), QStringLiteral("SwissFrench")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("be"), QStringLiteral("Belgian")},
        {QStringLiteral("br"), QStringLiteral("Brazilian")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("es"), QStringLiteral("Spanish-ISO")},
        {QStringLiteral("latam"), QStringLiteral("Spanish")},
        {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("dk"), QStringLiteral("Danish")},
        {QStringLiteral("no"), QStringLiteral("Norwegian")},
        {QStringLiteral("se"), QStringLiteral("Swedish")},
        {QStringLiteral("fi"), QStringLiteral("Finnish")},
        {QStringLiteral("fo"), QStringLiteral("Faroese")},
        {QStringLiteral("is"), QStringLiteral("Icelandic")},
        {QStringLiteral("ee"), QStringLiteral("Estonian")},
        {QStringLiteral("lv"), QStringLiteral("Latvian")},
        {QStringLiteral("lt"), QStringLiteral("Lithuanian")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("cz"), QStringLiteral("Czech")},
        {QStringLiteral("cz(qwerty)"), QStringLiteral("Czech-QWERTY")},
        {QStringLiteral("sk"), QStringLiteral("Slovak")},
        {QStringLiteral("sk(qwerty)"), QStringLiteral("Slovak-QWERTY")},
        {QStringLiteral("hu"), QStringLiteral("Hungarian")},
        {QStringLiteral("si"), QStringLiteral("Slovenian")},
        {QStringLiteral("hr"), QStringLiteral("Croatian")},
        {QStringLiteral("rs"), QStringLiteral("Serbian")},
        {QStringLiteral("rs(latin)"), QStringLiteral("Serbian-Latin")},
        {QStringLiteral("mk"), QStringLiteral("Macedonian")},
        {QStringLiteral("bg"), QStringLiteral("Bulgarian")},
        {QStringLiteral("bg(phonetic)"), QStringLiteral("Bulgarian-Phonetic")},
        {QStringLiteral("ro"), QStringLiteral("Romanian")},
        {QStringLiteral("ro(std)"), QStringLiteral("Romanian-Standard")},
        {QStringLiteral("gr"), QStringLiteral("Greek")},
        {QStringLiteral("gr(polytonic)"), QStringLiteral("GreekPolytonic")},
        {QStringLiteral("mt"), QStringLiteral("Maltese")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("ru(phonetic)"), QStringLiteral("Russian-Phonetic")},
        {QStringLiteral("ua"), QStringLiteral("Ukrainian")},
        {QStringLiteral("by"), QStringLiteral("Russian")},
        {QStringLiteral("kz"), QStringLiteral("Kazakh")},
        {QStringLiteral("tr"), QStringLiteral("Turkish-QWERTY")},
        {QStringLiteral("tr(f)"), QStringLiteral("Turkish")},
        {QStringLiteral("am"), QStringLiteral("Armenian-HMQWERTY")},
        {QStringLiteral("am(western)"), QStringLiteral("Armenian-WesternQWERTY")},
        {QStringLiteral("ge"), QStringLiteral("Georgian-QWERTY")},
        {QStringLiteral("il"), QStringLiteral("Hebrew")},
        {QStringLiteral("ara"), QStringLiteral("Arabic")},
        {QStringLiteral("ir"), QStringLiteral("Persian")},
        {QStringLiteral("af"), QStringLiteral("AfghanPashto")},
        {QStringLiteral("af(uz)"), QStringLiteral("AfghanUzbek")},
        {QStringLiteral("pk"), QStringLiteral("Urdu")},
        {QStringLiteral("np"), QStringLiteral("Nepali")},
        {QStringLiteral("bd"), QStringLiteral("Bangla")},
        {QStringLiteral("in(ben)"), QStringLiteral("Bangla")},
        {QStringLiteral("in(guj)"), QStringLiteral("Gujarati")},
        {QStringLiteral("in(guru)"), QStringLiteral("Gurmukhi")},
        {QStringLiteral("in(kan)"), QStringLiteral("Kannada")},
        {QStringLiteral("in(mal)"), QStringLiteral("Malayalam")},
        {QStringLiteral("in(ori)"), QStringLiteral("Oriya")},
        {QStringLiteral("in(tam)"), QStringLiteral("Tamil99")},
        {QStringLiteral("in(tel)"), QStringLiteral("Telugu")},
        {QStringLiteral("lk"), QStringLiteral("Sinhala")},
        {QStringLiteral("mm"), QStringLiteral("Myanmar-QWERTY")},
        {QStringLiteral("kh"), QStringLiteral("Khmer")},
        {QStringLiteral("th"), QStringLiteral("Thai")},
        {QStringLiteral("th(pat)"), QStringLiteral("Thai-PattaChote")},
        {QStringLiteral("vn"), QStringLiteral("Vietnamese")},
        {QStringLiteral("cn(tib)"), QStringLiteral("Tibetan-Wylie")},
        {QStringLiteral("mv"), QStringLiteral("Dvorak")},
    };
    return names;
}

QStringList splitList(const QString &text)
{
    // Empty entries are kept because the position ties a variant to its layout: ",nodeadkeys"
    // gives "" for the first layout and "nodeadkeys" for the second. Empty text gives one empty
    // entry, which identifiersForXkbLists later drops.
    return text.split(QLatin1Char(','));
}

// "key: value" or "key=value" lines → value of the first line with this key.
QString valueForKey(const QString &text, const QString &key, QChar separator)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        // Only the first separator splits the line; further ones stay in the value.
        const qsizetype at = line.indexOf(separator);
        // Skips lines without a separator (-1) and lines that start with it (0), which have no
        // key.
        if (at <= 0)
            continue;
        // The whole key must match, so a line commented out as "#XKBLAYOUT=us" is not taken for
        // XKBLAYOUT.
        if (line.left(at).trimmed() == key) {
            QString value = line.mid(at + 1).trimmed();
            // Removes one pair of double quotes, as in XKBLAYOUT="us,de". The size check keeps a
            // value that is a single quote mark from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

QString runProgram(const QString &program, const QStringList &arguments)
{
    // A program that is not installed yields empty text, just like one that fails below; the
    // parsers then find no layout and the search goes on.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    Task task(path, arguments);
    const Task::Result result = task.run(kProgramTimeoutMs);
    // Output of a failed run is dropped whole, even if part of it was already written.
    if (result.error || result.crashed || result.exitStatus != 0)
        return {};
    return QString::fromUtf8(result.standardOutput);
}

} // namespace

std::shared_ptr<InputSources> InputSources::shared()
{
    // Held over both the check and the creation, so two threads calling at once get the same
    // service.
    QMutexLocker lock(&sharedMutex);
    if (!sharedService)
        sharedService = std::make_shared<InputSourcesXkb>();
    return sharedService;
}

void InputSources::setShared(std::shared_ptr<InputSources> service)
{
    QMutexLocker lock(&sharedMutex);
    // Only the slot changes: a caller that already holds the earlier pointer keeps that service
    // alive and goes on using it.
    sharedService = std::move(service);
}

QString InputSourcesXkb::identifierForXkbLayout(const QString &rawLayout, const QString &rawVariant)
{
    // Trimmed because list entries may carry spaces around the commas; "us, de" would otherwise
    // miss the table for its second layout.
    const QString layout = rawLayout.trimmed();
    const QString variant = rawVariant.trimmed();
    if (layout.isEmpty())
        return {};
    const QHash<QString, QString> &names = layoutNames();
    // The exact pair goes first: "us" with "dvorak" finds us(dvorak) and gives "Dvorak". "de" with
    // "nodeadkeys" has no entry and falls through to plain "de", which gives "German".
    if (!variant.isEmpty()) {
        const auto it = names.constFind(layout + QLatin1Char('(') + variant + QLatin1Char(')'));
        if (it != names.constEnd())
            return kLayoutPrefix + it.value();
    }
    const auto it = names.constFind(layout);
    // A layout missing from the table stands under its own XKB name, without its variant, so a
    // non-empty layout always gets an identifier.
    return kLayoutPrefix + (it != names.constEnd() ? it.value() : layout);
}

QStringList InputSourcesXkb::identifiersForXkbLists(const QString &layouts, const QString &variants)
{
    QStringList identifiers;
    const QStringList layoutList = splitList(layouts);
    const QStringList variantList = splitList(variants);
    for (qsizetype i = 0; i < layoutList.size(); ++i) {
        // value(i) answers an empty string past the end, so a variant list shorter than the layout
        // list is fine; surplus variants are never read.
        const QString identifier = identifierForXkbLayout(layoutList.at(i), variantList.value(i));
        // Keeps the first of equal identifiers and the order of the layouts. "de,de" with
        // ",nodeadkeys" gives "German" twice and is listed once.
        if (!identifier.isEmpty() && !identifiers.contains(identifier))
            identifiers.append(identifier);
    }
    return identifiers;
}

QStringList InputSourcesXkb::identifiersFromGsettings(const QString &text)
{
    // [('xkb', 'us'), ('xkb', 'de+nodeadkeys'), ('ibus', 'anthy')]
    static const QRegularExpression pair(QStringLiteral(R"(\(\s*'([^']*)'\s*,\s*'([^']*)'\s*\))"));
    QStringList identifiers;
    bool anyLayout = false;
    // Picks out the quoted pairs wherever they stand and ignores the text around them. An empty
    // setting, printed as "@a(ss) []", has no such pair and gives an empty list.
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString kind = match.captured(1);
        const QString name = match.captured(2);
        QString identifier;
        if (kind == QLatin1String("xkb")) {
            // GNOME joins layout and variant with a plus: "de+nodeadkeys" becomes "de" and
            // "nodeadkeys", while "us" has no plus and goes in whole.
            const qsizetype plus = name.indexOf(QLatin1Char('+'));
            identifier = plus < 0 ? identifierForXkbLayout(name) : identifierForXkbLayout(name.left(plus), name.mid(plus + 1));
            anyLayout = anyLayout || !identifier.isEmpty();
        } else if (!name.isEmpty()) {
            // The kind stays in the identifier: ('ibus', 'anthy') gives
            // "com.apple.inputmethod.ibus.anthy".
            identifier = kInputMethodPrefix + kind + QLatin1Char('.') + name;
        }
        if (!identifier.isEmpty() && !identifiers.contains(identifier))
            identifiers.append(identifier);
    }
    // Input methods alone do not settle the question: [('ibus', 'anthy')] gives an empty list, so
    // the caller asks the next source. With ('xkb', 'us') beside it, both identifiers are returned
    // in the setting's order.
    return anyLayout ? identifiers : QStringList();
}

QStringList InputSourcesXkb::identifiersFromSetxkbmapQuery(const QString &text)
{
    // Without a variant line the second value is empty, and each layout is looked up by its bare
    // name.
    return identifiersForXkbLists(valueForKey(text, QStringLiteral("layout"), QLatin1Char(':')),
                                  valueForKey(text, QStringLiteral("variant"), QLatin1Char(':')));
}

QStringList InputSourcesXkb::identifiersFromLocalectlStatus(const QString &text)
{
    const QString layouts = valueForKey(text, QStringLiteral("X11 Layout"), QLatin1Char(':'));
    // localectl can print "n/a" for a layout that is not set. Taken as a name it would become
    // "com.apple.keylayout.n/a" and end the search before the remaining sources.
    if (layouts == QLatin1String("n/a"))
        return {};
    return identifiersForXkbLists(layouts, valueForKey(text, QStringLiteral("X11 Variant"), QLatin1Char(':')));
}

QStringList InputSourcesXkb::identifiersFromKeyboardDefaults(const QString &text)
{
    // The file uses shell assignments, hence the "=" separator and the quotes that valueForKey
    // removes.
    return identifiersForXkbLists(valueForKey(text, QStringLiteral("XKBLAYOUT"), QLatin1Char('=')),
                                  valueForKey(text, QStringLiteral("XKBVARIANT"), QLatin1Char('=')));
}

QStringList InputSourcesXkb::enabledInputSourceIdentifiers() const
{
    // gsettings prints the setting as a list of (kind, name) pairs, the only source here that can
    // also name input methods.
    QStringList identifiers = identifiersFromGsettings(
        runProgram(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.input-sources"),
                                                 QStringLiteral("sources")}));
    if (!identifiers.isEmpty())
        return identifiers;

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // setxkbmap talks to an X server, so without DISPLAY it is not started at all.
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        identifiers = identifiersFromSetxkbmapQuery(runProgram(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}));
        if (!identifiers.isEmpty())
            return identifiers;
    }

    // This is the system-wide setting rather than the session's own, so it is asked only after the
    // desktop and the X server gave nothing.
    identifiers = identifiersFromLocalectlStatus(runProgram(QStringLiteral("localectl"), {QStringLiteral("status")}));
    if (!identifiers.isEmpty())
        return identifiers;

    // The path starts at the etc directory of the current HardwareRoots, so a different root there
    // moves this lookup with it.
    identifiers = identifiersFromKeyboardDefaults(
        readTrimmedTextFile(HardwareRoots::current().etc + QStringLiteral("/default/keyboard")));
    if (!identifiers.isEmpty())
        return identifiers;

    // The variables already hold plain comma lists and need no key search; when unset they are
    // empty and give an empty list.
    identifiers = identifiersForXkbLists(environment.value(QStringLiteral("XKB_DEFAULT_LAYOUT")),
                                         environment.value(QStringLiteral("XKB_DEFAULT_VARIANT")));
    if (!identifiers.isEmpty())
        return identifiers;
    // Thanks to this last resort the XKB reader's result is never empty; it is then
    // "com.apple.keylayout.US" alone.
    return {identifierForXkbLayout(QStringLiteral("us"))};
}

QStringList InputSourcesFake::enabledInputSourceIdentifiers() const
{
    // The list is copied out under the lock, so another thread may call setIdentifiers meanwhile.
    // The mutex is mutable because this method is const.
    QMutexLocker lock(&m_mutex);
    return m_identifiers;
}

void InputSourcesFake::setIdentifiers(const QStringList &identifiers)
{
    QMutexLocker lock(&m_mutex);
    // Replaces the whole list as given: nothing is mapped or checked for duplicates, and an empty
    // list stays empty, unlike with the XKB reader.
    m_identifiers = identifiers;
}

} // namespace tw
