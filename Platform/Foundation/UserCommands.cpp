/*
 * Decides whether a request for a macOS tool is answered by a program from the main bundle. The
 * request is matched against a static table; only resolving it also looks at the disk, so a
 * request can match and still give no program.
 */
#include "Platform/Foundation/UserCommands.h"

#include "Platform/Foundation/Bundle.h"

#include <QFileInfo>

namespace tw {

namespace {

struct Row {
    const char *requestedPath;
    QStringList leadingArguments;
    const char *resource; // in the main bundle's Resources folder
};

const QList<Row> &rows()
{
    static const QList<Row> table = {
        {"/usr/sbin/diskutil", {QStringLiteral("secureErase"), QStringLiteral("freespace")}, "wipefreespace"},
    };
    return table;
}

const Row *rowFor(const QString &path, const QStringList &arguments)
{
    for (const Row &row : rows()) {
        // Only as many arguments as the row lists are compared: "secureErase freespace 2 /x"
        // matches on its first two, while "secureErase" alone yields a shorter list and does not.
        if (path == QLatin1String(row.requestedPath) && arguments.mid(0, row.leadingArguments.size()) == row.leadingArguments)
            return &row;
    }
    return nullptr;
}

} // namespace

bool isUserRunCommand(const QString &path, const QStringList &arguments)
{
    return rowFor(path, arguments) != nullptr;
}

std::optional<UserCommand> resolveUserCommand(const QString &path, const QStringList &arguments)
{
    const Row *row = rowFor(path, arguments);
    if (!row)
        return std::nullopt;
    const QFileInfo program(Bundle::mainBundle().resourcePath() + QLatin1Char('/') + QLatin1String(row->resource));
    if (!program.isFile() || !program.isExecutable())
        return std::nullopt;
    return UserCommand{program.absoluteFilePath(), arguments};
}

} // namespace tw
