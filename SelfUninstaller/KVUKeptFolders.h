#pragma once
// What the removal tool tells the self-uninstaller besides its exit status:
// each folder of the kept user data that the user cannot remove, one line on
// its standard output (its reasons for failures go to standard error):
// "kept-unremovable " and the path's bytes percent-encoded, so that no name
// (spaces, new lines, bytes that are not UTF-8) can break the line or pass
// for another. Other lines on standard output are no report.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace KVUKeptFolders {

inline constexpr char kLinePrefix[] = "kept-unremovable ";

inline QByteArray line(const QByteArray &path)
{
    return kLinePrefix + path.toPercentEncoding("/") + '\n';
}

// The path a line (without its new line) reports; nothing for other lines.
inline std::optional<QString> pathOfLine(const QByteArray &line)
{
    if (!line.startsWith(kLinePrefix))
        return std::nullopt;
    const QByteArray path = QByteArray::fromPercentEncoding(line.mid(qsizetype(sizeof kLinePrefix) - 1));
    if (!path.startsWith('/'))
        return std::nullopt;
    return QFile::decodeName(path);
}

} // namespace KVUKeptFolders
