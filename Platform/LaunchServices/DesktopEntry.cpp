#include "Platform/LaunchServices/DesktopEntry.h"

#include "Platform/Foundation/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace tw {

std::optional<DesktopEntry> DesktopEntry::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromData(file.readAll());
}

namespace {

// The format's blanks are spaces and tabs (and the CR of a CRLF line end);
// other white space, a vertical tab or a no-break space, belongs to the value.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

DesktopEntry DesktopEntry::fromData(const QByteArray &data)
{
    DesktopEntry entry;
    entry.m_lines = data.split('\n');
    entry.parse();
    return entry;
}

DesktopEntry DesktopEntry::fromText(const QString &text)
{
    return fromData(text.toUtf8());
}

namespace {

// Whether GLib's key-file reader takes the text between '[' and ']' as a
// group's name: not empty, no bracket, no control character.
bool isGLibGroupName(QStringView name)
{
    if (name.isEmpty())
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == QLatin1Char('[') || c == QLatin1Char(']') || (c.unicode() < 0x20 || c.unicode() == 0x7f);
    });
}

// Whether GLib's key-file reader takes a key (blanks around it dropped):
// not empty, no bracket but a locale suffix "[ll_CC.enc@mod]" at its end.
bool isGLibKeyName(QStringView key)
{
    const qsizetype open = key.indexOf(QLatin1Char('['));
    const QStringView name = open < 0 ? key : key.first(open);
    if (name.isEmpty() || name.contains(QLatin1Char(']')))
        return false;
    if (open < 0)
        return true;
    const QStringView locale = key.sliced(open + 1);
    if (!locale.endsWith(QLatin1Char(']')))
        return false;
    const QStringView inside = locale.first(locale.size() - 1);
    return std::all_of(inside.begin(), inside.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')
            || c == QLatin1Char('@');
    });
}

} // namespace

void DesktopEntry::parse()
{
    // Groups and keys are looked up in hashes while reading, so a file of many
    // groups or keys reads in time linear in its size.
    m_groups.clear();
    m_refusedLine = 0;
    const auto refuse = [this](qsizetype number) {
        if (m_refusedLine == 0)
            m_refusedLine = number + 1;
    };
    QHash<QString, qsizetype> groupIndex;
    QHash<std::pair<qsizetype, QString>, qsizetype> keysSeen; // group index, key → index in the group's keys
    qsizetype current = -1;
    bool inGroup = false; // as GLib sees it
    // Text readers drop a byte-order mark; GLib takes it for the first
    // line's start, which is then no header.
    if (!m_lines.isEmpty() && m_lines.constFirst().startsWith("\xef\xbb\xbf"))
        refuse(0);
    for (qsizetype number = 0; number < m_lines.size(); ++number) {
        const QString text = QString::fromUtf8(m_lines.at(number));
        const QStringView line = trimmedBlanks(text);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            current = -1;
            if (!line.endsWith(QLatin1Char(']'))) {
                // A broken header: its keys belong to no group, and GLib reads
                // no line of the file.
                refuse(number);
                continue;
            }
            const QString name = line.sliced(1, line.size() - 2).toString();
            if (!isGLibGroupName(name))
                refuse(number);
            inGroup = true;
            current = groupIndex.value(name, -1);
            if (current < 0) {
                current = m_groups.size();
                groupIndex.insert(name, current);
                m_groups.append(Group{name, {}, number});
            }
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || !inGroup || !isGLibKeyName(trimmedBlanks(line.first(equals))))
            refuse(number);
        if (current < 0 || equals <= 0)
            continue;
        const QString key = trimmedBlanks(line.first(equals)).toString();
        Group &group = m_groups[current];
        const QString value = unescapeValue(trimmedBlanks(line.sliced(equals + 1)).toString());
        if (key == QLatin1String("Encoding") && value != QLatin1String("UTF-8"))
            refuse(number);
        const auto seen = keysSeen.constFind({current, key});
        if (seen != keysSeen.cend()) {
            // A repeated key: the last line counts, in the first one's place.
            group.keys[*seen].value = value;
            group.keys[*seen].line = number;
        } else {
            keysSeen.insert({current, key}, group.keys.size());
            group.keys.append(Key{key, value, number});
        }
        group.lastLine = number;
    }
}

QString DesktopEntry::glibRefusal(const QString &path) const
{
    if (m_refusedLine == 0)
        return {};
    const QByteArray &line = m_lines.at(m_refusedLine - 1);
    if (m_refusedLine == 1 && line.startsWith("\xef\xbb\xbf"))
        return QStringLiteral("The desktop does not read \"%1\": it begins with an invisible byte-order mark. "
                              "Save it again without one (as plain UTF-8).")
            .arg(path);
    return QStringLiteral("The desktop does not read \"%1\": its line %2 is not a group, a key or a comment. "
                          "Correct or remove that line.")
        .arg(path)
        .arg(m_refusedLine);
}

const DesktopEntry::Group *DesktopEntry::findGroup(const QString &name) const
{
    for (const Group &group : m_groups) {
        if (group.name == name)
            return &group;
    }
    return nullptr;
}

bool DesktopEntry::hasGroup(const QString &group) const
{
    return findGroup(group) != nullptr;
}

QStringList DesktopEntry::groups() const
{
    QStringList names;
    for (const Group &group : m_groups)
        names.append(group.name);
    return names;
}

QHash<QString, QString> DesktopEntry::group(const QString &group) const
{
    QHash<QString, QString> keys;
    if (const Group *found = findGroup(group)) {
        for (const Key &key : found->keys)
            keys.insert(key.name, key.value);
    }
    return keys;
}

QStringList DesktopEntry::keys(const QString &group) const
{
    QStringList names;
    if (const Group *found = findGroup(group)) {
        for (const Key &key : found->keys)
            names.append(key.name);
    }
    return names;
}

QString DesktopEntry::value(const QString &key, const QString &group) const
{
    if (const Group *found = findGroup(group)) {
        for (const Key &entry : found->keys) {
            if (entry.name == key)
                return entry.value;
        }
    }
    return {};
}

void DesktopEntry::insertLine(qsizetype at, const QByteArray &line)
{
    m_lines.insert(at, line);
}

// Adds a line at the end, before the final line break.
void DesktopEntry::appendLine(const QByteArray &line)
{
    if (m_lines.isEmpty())
        m_lines.append(QByteArray());
    if (m_lines.constLast().isEmpty())
        m_lines.insert(m_lines.size() - 1, line);
    else
        m_lines.append({line, QByteArray()});
}

void DesktopEntry::setValue(const QString &key, const QString &value, const QString &group)
{
    const QByteArray line = key.toUtf8() + '=' + escapeValue(value).toUtf8();
    if (const Group *found = findGroup(group)) {
        const auto same = std::find_if(found->keys.cbegin(), found->keys.cend(),
                                       [&key](const Key &entry) { return entry.name == key; });
        if (same != found->keys.cend()) {
            QByteArray &old = m_lines[same->line];
            old = old.endsWith('\r') ? line + '\r' : line; // a CRLF file keeps its line ends
        } else {
            const QByteArray &after = m_lines.at(found->lastLine);
            insertLine(found->lastLine + 1, after.endsWith('\r') ? line + '\r' : line);
        }
    } else {
        // A new group goes last, after a blank line when the file has lines.
        const bool hasLines = std::any_of(m_lines.cbegin(), m_lines.cend(), [](const QByteArray &l) { return !l.isEmpty(); });
        const qsizetype lastIndex = m_lines.isEmpty() ? -1 : m_lines.size() - (m_lines.constLast().isEmpty() ? 2 : 1);
        if (hasLines && lastIndex >= 0 && !QByteArray(m_lines.at(lastIndex)).trimmed().isEmpty())
            appendLine(QByteArray());
        appendLine('[' + group.toUtf8() + ']');
        appendLine(line);
    }
    parse();
}

void DesktopEntry::removeValue(const QString &key, const QString &group)
{
    const Group *found = findGroup(group);
    if (!found || std::none_of(found->keys.cbegin(), found->keys.cend(), [&key](const Key &entry) { return entry.name == key; }))
        return;
    // Every line of the key in the group (repeated headers included), last
    // first so the numbers stay right.
    QString current;
    bool inGroup = false;
    QList<qsizetype> lines;
    for (qsizetype number = 0; number < m_lines.size(); ++number) {
        const QString text = QString::fromUtf8(m_lines.at(number));
        const QStringView line = trimmedBlanks(text);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.endsWith(QLatin1Char(']')) && line.sliced(1, line.size() - 2) == group;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && trimmedBlanks(line.first(equals)) == key)
            lines.append(number);
    }
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        m_lines.removeAt(*it);
    parse();
}

QByteArray DesktopEntry::toData() const
{
    return m_lines.join('\n');
}

QString DesktopEntry::toText() const
{
    return QString::fromUtf8(toData());
}

bool DesktopEntry::write(const QString &path, QString *reason) const
{
    // Through a link to the file it leads to: the link is the user's.
    QString target = path;
    for (int hops = 0; QFileInfo(target).isSymLink(); ++hops) {
        if (hops == 40) {
            if (reason)
                *reason = QStringLiteral("\"%1\" leads through too many links.").arg(path);
            return false;
        }
        target = QFileInfo(target).symLinkTarget();
    }
    Error error;
    const bool written = writeFileAtomically(target, toData(), &error);
    if (!written && reason)
        *reason = error.localizedDescription;
    return written;
}

bool DesktopEntry::create(const QString &path, QString *reason) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (reason)
            *reason = QStringLiteral("\"%1\" couldn't be created: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray data = toData();
    if (file.write(data) != data.size() || !file.flush()) {
        if (reason)
            *reason = QStringLiteral("\"%1\" couldn't be written: %2").arg(path, file.errorString());
        file.remove();
        return false;
    }
    return true;
}

QString DesktopEntry::escapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Readers drop blanks around a value; blanks at its ends are escaped.
        if (c == QLatin1Char(' ') && (i == 0 || i == value.size() - 1))
            out += QStringLiteral("\\s");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString DesktopEntry::unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += next;
        else
            out.append(c).append(next); // not an escape of the format: kept as written
    }
    return out;
}

namespace {

// The characters the format reserves in an Exec argument; an argument that
// holds one is quoted.
bool isReservedInExec(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

} // namespace

QString DesktopEntry::quoteExecArgument(const QString &argument)
{
    // Each form is one that GLib's launchers, dex, KDE's and systemd's all
    // read back as the same argument: double quotes when nothing inside
    // needs an escape (dex takes a backslash inside them literally), else
    // single quotes when the argument holds no single quote or backslash,
    // else every reserved character escaped with a backslash outside quotes.
    // An argument with a line break keeps the format's own escapes.
    QString escapedPercent = argument;
    escapedPercent.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (argument.isEmpty())
        return QStringLiteral("\"\"");
    if (std::none_of(argument.begin(), argument.end(), isReservedInExec))
        return escapedPercent;
    const auto holds = [&argument](QStringView characters) {
        return std::any_of(argument.begin(), argument.end(), [characters](QChar c) { return characters.contains(c); });
    };
    const bool lineBreak = argument.contains(QLatin1Char('\n'));
    if (!holds(u"\"`$\\") && !lineBreak)
        return QLatin1Char('"') + escapedPercent + QLatin1Char('"');
    if (!holds(u"'\\") && !lineBreak)
        return QLatin1Char('\'') + escapedPercent + QLatin1Char('\'');
    QString quoted;
    if (lineBreak) {
        quoted = QStringLiteral("\"");
        for (const QChar c : escapedPercent) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        return quoted + QLatin1Char('"');
    }
    for (const QChar c : escapedPercent) {
        if (isReservedInExec(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted;
}

std::optional<QStringList> DesktopEntry::splitExec(const QString &exec)
{
    // As GLib's launchers split it (the shell's rules without expansions):
    // blanks (space, tab, line break) separate arguments; outside quotes a
    // backslash takes the next character as it is (and a backslash before a
    // line break joins the lines); single quotes take everything up to the
    // next single quote as it is; inside double quotes a backslash escapes
    // only '"', '`', '$', '\\' and a line break, and is kept before anything
    // else. Quoted and plain parts next to each other make one argument.
    QStringList words;
    QString current;
    bool inWord = false;
    const qsizetype size = exec.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words.append(current);
            current.clear();
            inWord = false;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 == size)
                return std::nullopt; // nothing left to escape
            const QChar next = exec.at(++i);
            if (next != QLatin1Char('\n')) {
                current += next;
                inWord = true;
            }
        } else if (c == QLatin1Char('\'')) {
            const qsizetype close = exec.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                return std::nullopt;
            current += QStringView(exec).sliced(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == QLatin1Char('"')) {
            bool closed = false;
            for (++i; i < size; ++i) {
                const QChar inside = exec.at(i);
                if (inside == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                if (inside == QLatin1Char('\\') && i + 1 < size) {
                    const QChar next = exec.at(i + 1);
                    if (next == QLatin1Char('"') || next == QLatin1Char('`') || next == QLatin1Char('$')
                        || next == QLatin1Char('\\') || next == QLatin1Char('\n')) {
                        current += next;
                        ++i;
                        continue;
                    }
                }
                current += inside;
            }
            if (!closed)
                return std::nullopt;
            inWord = true;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(current);
    return words;
}

} // namespace tw
