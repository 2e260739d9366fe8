/*
 * Reports launchd job files whose program can no longer be found. run() lists the property lists
 * of the scan folders and checkPlists() reads each one, testing its argument list and its program
 * path; a job is kept if either leads to something that exists. Doubt about access counts in the
 * job's favour: an unreadable file is skipped, and a program behind a closed folder is taken as
 * present. The folder list is the state guarded by the mutex, and it is copied out before the disk
 * is read.
 */
#include "OPXLeftoverLoginItemsOperation.h"

#include "Classes/Plugins/QuickCleanup/OPXProductFiles.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/PropertyListChecker.h"
#include "Platform/Foundation/SearchPaths.h"
#include "core/Extensions/LUNURLResource.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString kPlistExtension = QStringLiteral("plist");
const QString kProgramKey = QStringLiteral("Program");
const QString kProgramArgumentsKey = QStringLiteral("ProgramArguments");
const QString kLabelKey = QStringLiteral("Label");

// A job file that cannot be read (no permission, a folder, a dangling link)
// says nothing about its program: it is skipped, not reported as broken.
bool isReadableFile(const QString &path)
{
    // Opening the file is the real test of access, and isFile() comes first to rule out folders
    // and dangling links.
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        return true;
    spdlog::warn("Leftover login items: cannot read the job '{}': {}", QFile::encodeName(path).constData(),
                 QFileInfo(path).isDir() ? "a folder" : std::strerror(errno));
    return false;
}

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

} // namespace

OPXLeftoverLoginItemsOperation::OPXLeftoverLoginItemsOperation()
    : m_scanFoldersList{
          QUrl::fromLocalFile(tw::rootPath(QStringLiteral("/Library/LaunchAgents"))),
          QUrl::fromLocalFile(tw::rootPath(QStringLiteral("/Library/LaunchDaemons"))),
          QUrl::fromLocalFile(tw::userLibraryPath(QStringLiteral("LaunchAgents"))),
      }
{
}

OPXLeftoverLoginItemsOperation::~OPXLeftoverLoginItemsOperation() = default;

QList<QUrl> OPXLeftoverLoginItemsOperation::scanFoldersList() const
{
    QMutexLocker lock(&m_mutex);
    return m_scanFoldersList;
}

void OPXLeftoverLoginItemsOperation::setScanFoldersList(const QList<QUrl> &folders)
{
    QMutexLocker lock(&m_mutex);
    m_scanFoldersList = folders;
}

QList<QUrl> OPXLeftoverLoginItemsOperation::listOfPlistFiles() const
{
    QList<QUrl> files;
    // The list keeps the order, by folder and then by name, while the set catches a file reached
    // twice, as when a folder is listed two times. A missing folder simply has no entries.
    QSet<QUrl> seen;
    for (const QUrl &folder : scanFoldersList()) {
        const QFileInfoList entries =
            QDir(folder.toLocalFile())
                .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.suffix().compare(kPlistExtension, Qt::CaseInsensitive) != 0)
                continue;
            const QUrl url = QUrl::fromLocalFile(entry.absoluteFilePath());
            if (!seen.contains(url)) {
                seen.insert(url);
                files.append(url);
            }
        }
    }
    return files;
}

QString OPXLeftoverLoginItemsOperation::resolvedProgramPath(const QString &programPath)
{
    if (programPath.isEmpty())
        return {};
    // A relative path is taken from the root, so "bin/tool" becomes "/bin/tool". Cleaning must
    // come before the home test: "/Users/me/../other/x" starts with the home folder as text but
    // lies outside it.
    const QString path = QDir::cleanPath(programPath.startsWith(QLatin1Char('/')) ? programPath
                                                                                  : QLatin1Char('/') + programPath);
    const QString home = QDir::cleanPath(tw::homeDirectory());
    // The added slash keeps "/Users/me2/tool" from passing as a path inside "/Users/me". Paths in
    // the home folder are returned as they are; others go through tw::rootPath(), like the
    // machine-wide scan folders.
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return path;
    return tw::rootPath(path);
}

bool OPXLeftoverLoginItemsOperation::checkURLIsExist(const QUrl &url)
{
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    if (path.isEmpty())
        return false;
    struct stat status;
    if (::stat(path.constData(), &status) == 0)
        return true;
    // Without search permission on a parent folder the answer is unknown, so the program counts as
    // present and its job is not reported as a leftover. Other errors, such as a missing file,
    // count as absent.
    return errno == EACCES;
}

bool OPXLeftoverLoginItemsOperation::checkProgramValue(const QVariant &value)
{
    // A missing key arrives as an invalid QVariant and fails here too.
    if (!isString(value))
        return false;
    const QString path = resolvedProgramPath(value.toString());
    return !path.isEmpty() && checkURLIsExist(QUrl::fromLocalFile(path));
}

bool OPXLeftoverLoginItemsOperation::checkProgramArgumentsValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    // The first argument names the program; the later ones are not looked at.
    const QVariantList arguments = value.toList();
    if (arguments.isEmpty() || !isString(arguments.first()))
        return false;
    const QString program = arguments.first().toString();
    if (program.isEmpty())
        return false;
    // A bare name such as "tool" is looked up in the executable search path of this process. One
    // with a slash, such as "bin/tool", is resolved as a path instead.
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    return checkURLIsExist(QUrl::fromLocalFile(resolvedProgramPath(program)));
}

void OPXLeftoverLoginItemsOperation::checkPlists(const QList<QUrl> &files)
{
    for (const QUrl &url : files) {
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix().toLower() != kPlistExtension)
            continue;
        // Counted before the file is read, so that unreadable and skipped jobs also move the
        // progress towards the number of files set in run().
        advanceProgress();
        if (!isReadableFile(path))
            continue;
        const std::optional<QVariantMap> job = tw::dictionaryWithContentsOfFile(path);
        // The product's own jobs are never offered, whatever they hold.
        if (job && job->value(kLabelKey).typeId() == QMetaType::QString
            && OPXIsProductBundleIdentifier(job->value(kLabelKey).toString()))
            continue;
        // One working key is enough: a job whose argument list names a missing tool is kept if its
        // program path exists. A file that gives no dictionary fails both tests and is reported.
        const bool byArguments = job && checkProgramArgumentsValue(job->value(kProgramArgumentsKey));
        const bool byProgram = job && checkProgramValue(job->value(kProgramKey));
        if (byArguments || byProgram)
            continue;
        didFindItem(OPXQuickCleanupItem::itemWithURL(url, QFileInfo(path).fileName(), lun_fileSize(path)));
    }
}

void OPXLeftoverLoginItemsOperation::run()
{
    freeze();
    const QList<QUrl> files = listOfPlistFiles();
    const LUNProgress::Ptr counter = progress();
    // The total must be set before checkPlists() starts to advance the counter.
    if (counter)
        counter->setTotalUnitCount(files.size());
    checkPlists(files);
    if (counter)
        tw::dispatch::mainSync([counter]() { counter->resignCurrent(); });
}
