#pragma once
// Builds file trees for tests: files with given contents or sizes, folders,
// symbolic and hard links, sparse files and unreadable folders. Every call
// creates missing parent folders and fails the current test on error.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace tw::test {

class TreeBuilder {
public:
    explicit TreeBuilder(QString base) : m_base(std::move(base)) {}

    QString base() const { return m_base; }
    QString path(const QString &relative) const;

    QString file(const QString &relative, const QByteArray &contents = {});
    QString fileOfSize(const QString &relative, qint64 size, char fill = 'x');
    QString sparseFile(const QString &relative, qint64 apparentSize);
    QString dir(const QString &relative);
    QString symlink(const QString &relative, const QString &target);
    QString hardlink(const QString &relative, const QString &existingRelative);
    // A folder with mode 000 (remember that root reads it anyway).
    QString unreadableDir(const QString &relative);

private:
    QString m_base;
};

// Reads a whole file, or an empty array when it cannot be read.
QByteArray readAll(const QString &path);

// Every regular file below folder (links left out; root reads them all), by
// path relative to it, with its contents.
QMap<QString, QByteArray> filesBelow(const QString &folder);

// A folder under which a test may make what a process of another user must
// reach: the run's own temporary folder when every folder from it up may be
// entered by anyone, else /tmp.
QString folderOthersCanReach();

// A folder under which a test may make what only root may change: every
// folder from it up root's and writable by nobody else. The build folder
// when it is one (a checkout under /tmp or a home is not), else /run; empty
// when neither is.
QString folderOnlyRootMayChange();

} // namespace tw::test
