#include "BundleCheck/ScriptLine.h"

namespace tw::bundlecheck {

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The first place in [first, last] that is not a blank, or -1.
int nextNonBlank(const QByteArray &buffer, int first, int last)
{
    for (; first <= last; ++first) {
        if (!blank(buffer[first]))
            return first;
    }
    return -1;
}

// The first blank or NUL in [first, last], or -1.
int nextTerminator(const QByteArray &buffer, int first, int last)
{
    for (; first <= last; ++first) {
        if (blank(buffer[first]) || buffer[first] == '\0')
            return first;
    }
    return -1;
}

// The string that starts at `from` and ends at `end` or at a NUL before it.
QByteArray stringAt(const QByteArray &buffer, int from, int end)
{
    const int nul = buffer.indexOf('\0', from);
    return buffer.mid(from, (nul >= 0 && nul < end ? nul : end) - from);
}

} // namespace

ScriptLine readScriptLine(const QByteArray &head)
{
    ScriptLine line;
    QByteArray buffer = head.left(kScriptHeadBytes);
    buffer.append(QByteArray(kScriptHeadBytes - buffer.size(), '\0'));
    if (buffer[0] != '#' || buffer[1] != '!')
        return line;
    line.script = true;

    const int last = kScriptHeadBytes - 1;
    // The line's end: its newline, found before any NUL.
    int end = -1;
    for (int i = 0; i <= last && buffer[i] != '\0'; ++i) {
        if (buffer[i] == '\n') {
            end = i;
            break;
        }
    }
    if (end < 0) {
        const int name = nextNonBlank(buffer, 2, last);
        if (name < 0) {
            line.refused = QStringLiteral("its first %1 bytes hold nothing but blanks after \"#!\"").arg(kScriptHeadBytes);
            return line;
        }
        if (nextTerminator(buffer, name, last) < 0) {
            line.refused = QStringLiteral("neither the line nor its interpreter's name ends within the first %1 bytes")
                               .arg(kScriptHeadBytes);
            return line;
        }
        end = last;
    }
    while (blank(buffer[end - 1]))
        --end;
    const int name = nextNonBlank(buffer, 2, end);
    if (name < 0 || name == end) {
        line.refused = QStringLiteral("it names no interpreter");
        return line;
    }
    const int separator = nextTerminator(buffer, name, end);
    const int argument = separator >= 0 && buffer[separator] != '\0' ? nextNonBlank(buffer, separator, end) : -1;
    if (argument >= 0) {
        line.interpreter = stringAt(buffer, name, separator);
        line.argument = stringAt(buffer, argument, end);
    } else {
        line.interpreter = stringAt(buffer, name, end);
    }
    return line;
}

} // namespace tw::bundlecheck
