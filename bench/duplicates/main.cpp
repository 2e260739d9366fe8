// Times the duplicates search (walk, size groups, sample digests, whole-content
// comparison) against jdupes and fdupes on the same tree, warm cache: each side
// runs as a process of its own (ours is this program with --search), in turns,
// and the median wall time and peak resident size of the rounds are printed.
// The peers are given the search's own minimum size (`jdupes -X size+:<min>`,
// `fdupes -G<min + 1>`), so that each side looks at the same files; with
// --with-plain the plain `-r` runs, which also compare the small files the
// search leaves out, are printed beside. Then checks the groups found against
// jdupes's, comparing each group as the set of its files' identities (device
// and inode, so hard links are one file) and leaving out what the search skips
// by design; any false or missed group makes the exit status 2.
//
// usage: bench_duplicates [files] [rounds] [base folder]   a generated tree
//        bench_duplicates --folder <path> [rounds]          any folder
//        bench_duplicates --check <path>                    the group check alone
//        bench_duplicates --groups <path>                   print the groups
//        bench_duplicates --search <path>                   search, print the count
//        bench_duplicates --make <path> [files]             build a tree to keep
//        --with-plain (anywhere)                            also race plain -r
//        bench_duplicates --removal [files] [rounds] [base]  the removal, confirm on and off
//        --through-helper (with --removal, as root)         through the real root helper
// The generated tree holds sets of 2–4 equal files, copies that differ only in
// the middle, files that share a size but not their contents, unique files and
// hard links of unique files; no hidden files or project markers, every file
// above the 1,000-byte minimum. With --groups each group is a line of paths
// separated by tabs (paths sorted, lines sorted), so that another tool's
// groups can be compared line by line. A peer that is not installed is left
// out (jdupes is needed for the check).
//
// --removal times the Duplicates removal of every copy but one of each group
// (QVDuplicatesRemovingOperation, from its start to its completion): its
// checks of each copy and of its group's kept copies, the byte confirmation
// of a kept copy against the copy about to go, and the removal itself, done
// in this process as the root helper does it for a listed file (the file
// read again with what the search listed, then unlinked), without the
// helper's round trip. Each round makes a fresh tree (default 20,000 files)
// and searches it untimed, then removes with the confirmation (as shipped)
// and, on another fresh tree, without it (the read left out): in turns, the
// order swapped each round; the medians and their ratio are printed. With
// --through-helper (as root) each copy goes as the application sends it: a
// request to the real root helper (this build's), started on a temporary
// system root for the run, and its reply; the removal the user waits for.

#include "Classes/Plugins/Duplicates/QVDuplicatesRemovingOperation.h"
#include "Classes/Plugins/Duplicates/Search/QVDuplicatesFindOperation.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXRemovalRequests.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXStandardRemovalRequests.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/OperationQueue.h"
#include "bench/BenchSupport.h"
#include "bench/HelperSupport.h"
#include "core/Extensions/OPXSecondaryQueue.h"

#include <QCoreApplication>
#include <QHash>
#include <QUuid>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tw::bench;

QVDuplicatesPreferencesData::Ptr searchSettings()
{
    auto settings = std::make_shared<QVDuplicatesPreferencesData>();
    settings->setMinFileSizeInBytes(1000);
    settings->setListOfFoldersForIgnoringWhilSearchFiles({});
    return settings;
}

// Each group as its sorted paths joined by tabs; the lines sorted.
QStringList ourGroups(const QString &folder, qint64 *sizeGroups = nullptr)
{
    auto operation = std::make_shared<QVDuplicatesFindOperation>(searchSettings(), QStringLiteral("/nonexistent"));
    operation->setSearchURL(QUrl::fromLocalFile(folder));
    operation->start();
    QStringList lines;
    for (const auto &head : operation->foundedDuplicates()) {
        QStringList paths;
        for (const auto &member : head->childObjects())
            paths.append(member->path());
        paths.sort();
        lines.append(paths.join(QLatin1Char('\t')));
    }
    lines.sort();
    if (sizeGroups)
        *sizeGroups = operation->numberOfSizeGroups();
    return lines;
}

// jdupes prints each group as lines of paths followed by an empty line.
QStringList parseBlankLineGroups(const QByteArray &output)
{
    QStringList lines;
    QStringList current;
    const auto flush = [&] {
        if (current.size() >= 2) {
            current.sort();
            lines.append(current.join(QLatin1Char('\t')));
        }
        current.clear();
    };
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            flush();
        else
            current.append(QString::fromUtf8(line));
    }
    flush();
    lines.sort();
    return lines;
}

// What the search takes part of, judged again here from each path so that
// the check does not take the search's word for it: a regular file above the
// minimum size, with no hidden entry on its way below the search folder and no
// package or project folder (one holding a source-control or build marker)
// above it there. Such a file is named by its identity, so that hard links of
// one file are one file.
class SearchScope {
public:
    SearchScope(const QString &root, qint64 minimumSize)
        : m_root(QDir::cleanPath(root))
        , m_minimumSize(minimumSize)
    {
    }

    std::optional<QString> identity(const QString &path)
    {
        const QString clean = QDir::cleanPath(path);
        if (!clean.startsWith(m_root + QLatin1Char('/')))
            return std::nullopt;
        const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
        if (clean.at(slash + 1) == QLatin1Char('.') || folderLeftOut(clean.left(slash)))
            return std::nullopt;
        struct stat info {};
        if (::lstat(QFile::encodeName(clean).constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_size <= m_minimumSize)
            return std::nullopt;
        return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
    }

private:
    bool folderLeftOut(const QString &folder)
    {
        if (folder == m_root)
            return false;
        const auto known = m_leftOut.constFind(folder);
        if (known != m_leftOut.constEnd())
            return *known;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        const bool leftOut = folder.at(slash + 1) == QLatin1Char('.') || tw::isPackage(folder)
            || OPXDuplicatesFinderBaseOperation::checkOnPackage(folder)
            || OPXDuplicatesFinderBaseOperation::checkOnSCM(folder) || folderLeftOut(folder.left(slash));
        m_leftOut.insert(folder, leftOut);
        return leftOut;
    }

    QString m_root;
    qint64 m_minimumSize = 0;
    QHash<QString, bool> m_leftOut;
};

// Groups of paths (one a line, tab-separated) as groups of identities: files
// the search leaves out dropped, each file once, groups of fewer than two
// files dropped; one a line, sorted.
QSet<QString> identityGroups(const QStringList &pathGroups, SearchScope &scope)
{
    QSet<QString> groups;
    for (const QString &line : pathGroups) {
        std::set<QString> members;
        for (const QString &path : line.split(QLatin1Char('\t'))) {
            if (const auto id = scope.identity(path))
                members.insert(*id);
        }
        if (members.size() < 2)
            continue;
        QStringList sorted(members.begin(), members.end());
        groups.insert(sorted.join(QLatin1Char('\t')));
    }
    return groups;
}

QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray data(size, 0);
    random.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

// About `files` files in folders of 500.
void buildTree(const QString &root, int files)
{
    QRandomGenerator random(20241214);
    int written = 0;
    int folder = 0;
    QString current;
    const auto next = [&]() -> QString {
        if (written % 500 == 0) {
            current = root + QStringLiteral("/d%1").arg(folder++);
            makeFolder(current);
        }
        return current + QStringLiteral("/f%1.bin").arg(written++);
    };
    while (written < files) {
        const int kind = int(random.bounded(100));
        const qsizetype size = 1001 + qsizetype(random.bounded(11000));
        const QByteArray data = randomBytes(random, size);
        if (kind < 30) { // a set of equal files
            const int copies = 2 + int(random.bounded(3));
            for (int i = 0; i < copies; ++i)
                writeSampleFile(next(), data, size);
        } else if (kind < 40) { // copies that differ only in the middle
            QByteArray other = data;
            if (size > 6000)
                other[size / 2] = char(other[size / 2] ^ 0x55);
            else
                other[0] = char(other[0] ^ 0x55);
            writeSampleFile(next(), data, size);
            writeSampleFile(next(), other, size);
        } else if (kind < 45) { // a unique file and a hard link to it
            const QString original = next();
            writeSampleFile(original, data, size);
            const QString link = next();
            ::link(QFile::encodeName(original).constData(), QFile::encodeName(link).constData());
        } else { // unique contents (sizes collide often)
            writeSampleFile(next(), data, size);
        }
    }
}

int printGroups(const QString &folder)
{
    for (const QString &line : ourGroups(folder))
        std::printf("%s\n", line.toUtf8().constData());
    return 0;
}

int searchOnly(const QString &folder)
{
    auto operation = std::make_shared<QVDuplicatesFindOperation>(searchSettings(), QStringLiteral("/nonexistent"));
    operation->setSearchURL(QUrl::fromLocalFile(folder));
    operation->start();
    std::printf("%lld groups\n", static_cast<long long>(operation->foundedDuplicates().size()));
    return 0;
}

struct ProcessRun {
    double ms = 0;
    double peakMiB = 0; // peak resident size (VmHWM) of the program itself
};

// The VmHWM line of /proc/<pid>/status, in MiB; 0 when it cannot be read.
double peakResidentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs the program to its end with its output thrown away; its wall time and
// peak resident size. The size is read as the program ends (stopped there by
// PTRACE_O_TRACEEXIT, its memory still mapped): the rusage of a child that
// was forked or spawned counts the parent's pages it started with.
ProcessRun runMeasured(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &value : storage)
        argv.push_back(value.data());
    argv.push_back(nullptr);

    ProcessRun run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0); // the SIGSTOP before exec
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
        if (::waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int signal = 0;
        if (WIFSTOPPED(status)) {
            if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
                run.peakMiB = peakResidentMiB(pid);
            else if (WSTOPSIG(status) != SIGTRAP)
                signal = WSTOPSIG(status); // not ours: pass it on
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(intptr_t(signal)));
    }
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    return run;
}

struct Race {
    ProcessRun ours;
    ProcessRun peer;
};

// One warm-up each, then `rounds` rounds in turns (peer first); the medians.
Race raceProcesses(int rounds, const QString &folder, const QString &peer, const QStringList &peerArguments)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ourArguments{QStringLiteral("--search"), folder};
    runMeasured(peer, peerArguments);
    runMeasured(self, ourArguments);
    std::vector<double> ourTimes, peerTimes, ourPeaks, peerPeaks;
    for (int i = 0; i < rounds; ++i) {
        const ProcessRun theirs = runMeasured(peer, peerArguments);
        const ProcessRun mine = runMeasured(self, ourArguments);
        peerTimes.push_back(theirs.ms);
        peerPeaks.push_back(theirs.peakMiB);
        ourTimes.push_back(mine.ms);
        ourPeaks.push_back(mine.peakMiB);
    }
    return {{median(ourTimes), median(ourPeaks)}, {median(peerTimes), median(peerPeaks)}};
}

qint64 minimumSize()
{
    return searchSettings()->minFileSizeInBytes();
}

// Compares our groups with jdupes's as sets of identities; prints the counts.
// 0 when they are equal, 2 on a false or a missed group, 1 without jdupes.
int checkGroups(const QString &folder)
{
    const QString jdupes = findTool(QStringLiteral("jdupes"));
    if (jdupes.isEmpty())
        return 1;
    qint64 sizeGroups = 0;
    const QStringList ours = ourGroups(folder, &sizeGroups);
    // The plain recursive run: everything jdupes finds, small files and hard
    // links included; the scope leaves out what the search skips.
    const QStringList theirs =
        parseBlankLineGroups(runTool(jdupes, {QStringLiteral("-r"), QStringLiteral("-q"), folder}));
    SearchScope scope(folder, minimumSize());
    const QSet<QString> ourSet = identityGroups(ours, scope);
    const QSet<QString> theirSet = identityGroups(theirs, scope);
    const qsizetype falseGroups = (ourSet - theirSet).size();
    const qsizetype missed = (theirSet - ourSet).size();
    std::printf("size groups: %lld; groups of files (hard links as one file, files the search skips by design left "
                "out): ours %lld, jdupes %lld (of %lld it printed); false: %lld, missed: %lld\n",
                static_cast<long long>(sizeGroups), static_cast<long long>(ourSet.size()),
                static_cast<long long>(theirSet.size()), static_cast<long long>(theirs.size()),
                static_cast<long long>(falseGroups), static_cast<long long>(missed));
    std::fflush(stdout);
    return falseGroups == 0 && missed == 0 ? 0 : 2;
}

int race(const QString &folder, int rounds, bool withPlain)
{
    const QString jdupes = findTool(QStringLiteral("jdupes"));
    if (jdupes.isEmpty())
        return 1;
    const QString fdupes = findTool(QStringLiteral("fdupes"));
    const qint64 minimum = minimumSize();

    struct Peer {
        QString label;
        QString program;
        QStringList arguments;
    };
    const QString jdupesSize = QStringLiteral("size+:%1").arg(minimum);
    const QString fdupesSize = QStringLiteral("-G%1").arg(minimum + 1);
    std::vector<Peer> peers{
        {QStringLiteral("jdupes -r -X ") + jdupesSize, jdupes,
         {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-X"), jdupesSize, folder}},
        {QStringLiteral("fdupes -r ") + fdupesSize, fdupes, {QStringLiteral("-r"), QStringLiteral("-q"), fdupesSize, folder}},
    };
    if (withPlain) {
        peers.push_back({QStringLiteral("jdupes -r (plain)"), jdupes, {QStringLiteral("-r"), QStringLiteral("-q"), folder}});
        peers.push_back({QStringLiteral("fdupes -r (plain)"), fdupes, {QStringLiteral("-r"), QStringLiteral("-q"), folder}});
    }
    std::printf("%d rounds in turns, medians; each side a process of its own; the peers look only at files "
                "above the search's minimum size (%lld bytes)%s\n",
                rounds, static_cast<long long>(minimum),
                withPlain ? ", the plain runs also at the smaller ones" : "");
    for (const Peer &peer : peers) {
        if (peer.program.isEmpty())
            continue;
        const Race result = raceProcesses(rounds, folder, peer.program, peer.arguments);
        std::printf("duplicates search: %9.1f ms %7.1f MiB   %-26s %9.1f ms %7.1f MiB   time ratio %.2f, memory ratio %.2f\n",
                    result.ours.ms, result.ours.peakMiB, qPrintable(peer.label), result.peer.ms, result.peer.peakMiB,
                    result.ours.ms / result.peer.ms, result.ours.peakMiB / result.peer.peakMiB);
        std::fflush(stdout);
    }
    const int check = checkGroups(folder);
    std::printf("(ratios below 1 are faster or smaller)\n");
    return check;
}

// The removal as the root helper does it for a listed file, in this
// process: what stands at the path goes only while it is the file listed
// (read again with the seal it was listed with). Answers on the main thread,
// as the helper's replies come.
class LocalRemovals : public OPXRemovalRequests {
public:
    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &) override { return nullptr; }
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &) override {}
    void saveBackupIndex() override {}
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        removeListed(url, std::nullopt, std::move(completion), userInfo);
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        answer(url, tw::Error(QStringLiteral("bench"), 1, QStringLiteral("no restore points here")), completion,
               userInfo);
    }
    void removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &listed, Completion completion,
                      const QVariantMap &userInfo) override
    {
        const QString path = url.toLocalFile();
        tw::OptionalError error;
        if (!listed
            || tw::verdict(listed->identity, tw::EntryIdentity::ofPath(path, listed->identity)) != tw::EntryVerdict::Same)
            error = tw::Error(QStringLiteral("bench"), 2, QStringLiteral("not the file listed"));
        else if (::unlink(QFile::encodeName(path).constData()) != 0)
            error = tw::Error::fromErrno(errno, path);
        answer(url, error, completion, userInfo);
    }
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &) const override { return {}; }

private:
    static void answer(const QUrl &url, const tw::OptionalError &error, const Completion &completion,
                       const QVariantMap &userInfo)
    {
        tw::dispatch::mainAsync([url, error, completion, userInfo] { completion(url, error, userInfo); });
    }
};

// The shipped removal with the byte confirmation left out.
class RemovalWithoutConfirmation : public QVDuplicatesRemovingOperation {
protected:
    bool holdsSameContent(const QString &, const tw::EntryIdentity &, const QString &,
                          const tw::EntryIdentity &) const override
    {
        return true;
    }
};

struct RemovalRun {
    double ms = 0;
    qsizetype removed = 0;
    qsizetype refused = 0;
    quint64 bytes = 0;
};

// Builds a fresh tree of `files` files in `folder`, searches it (untimed)
// and times the removal of every copy but the first of each group.
RemovalRun timeRemoval(const QString &folder, int files, bool confirm)
{
    makeFolder(folder);
    buildTree(folder, files);
    auto search = std::make_shared<QVDuplicatesFindOperation>(searchSettings(), QStringLiteral("/nonexistent"));
    search->setSearchURL(QUrl::fromLocalFile(folder));
    search->start();
    QList<OPXQuickCleanupItem::Ptr> checked;
    RemovalRun run;
    for (const auto &head : search->foundedDuplicates()) {
        const auto members = head->childObjects();
        for (qsizetype i = 1; i < members.size(); ++i) {
            checked.append(members.at(i));
            run.bytes += members.at(i)->size();
        }
    }
    std::shared_ptr<QVDuplicatesRemovingOperation> removal = confirm
        ? std::make_shared<QVDuplicatesRemovingOperation>()
        : std::make_shared<RemovalWithoutConfirmation>();
    bool done = false;
    removal->setNeedBackup(false);
    removal->setCheckedItems(checked);
    removal->setCompletionHandler([&done](const QDateTime &) { done = true; });
    removal->setDidRemoveHandler([&run](const OPXQuickCleanupItem::Ptr &, const tw::OptionalError &error) {
        ++(error ? run.refused : run.removed);
    });
    QElapsedTimer timer;
    timer.start();
    secondaryQueue().addOperation(removal);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    secondaryQueue().waitUntilAllOperationsAreFinished();
    QDir(folder).removeRecursively();
    return run;
}

// The real root helper on a temporary system root, and the application's
// removal requests to it, installed as the current ones while it lives.
class RemovalsThroughHelper {
public:
    // Under `work` (root/, home/, tmp/); `ok()` says whether the helper
    // runs and the client is connected.
    explicit RemovalsThroughHelper(const QString &work)
    {
        for (const char *folder : {"root", "home", "tmp"})
            QDir().mkpath(work + QLatin1Char('/') + QLatin1String(folder));
        qputenv("TIDEWELL_ROOT", QFile::encodeName(work + QStringLiteral("/root")));
        qputenv("HOME", QFile::encodeName(work + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/home/.config")));
        // The system domain's job names the helper, as an installation does;
        // the program outside the temporary root is reached by a link in it.
        const QString helperPath = QStringLiteral(TIDEWELL_HELPER_PATH);
        const QString linked = tw::rootPath(QStringLiteral("/installed-elsewhere/helper"));
        QDir().mkpath(QFileInfo(linked).absolutePath());
        const QString job = tw::sm::jobPlistPath(tw::sm::Domain::System, LUNHelperProtocol::kServiceName);
        QDir().mkpath(QFileInfo(job).absolutePath());
        if (!QFile::link(helperPath, linked)
            || !tw::writePropertyListFile(job,
                                          QVariantMap{{QStringLiteral("Label"), LUNHelperProtocol::kServiceName},
                                                      {QStringLiteral("ProgramArguments"),
                                                       QVariantList{QStringLiteral("/installed-elsewhere/helper")}}},
                                          tw::PropertyListFormat::Xml))
            return;
        if (!startHelper(m_helper, helperPath, work))
            return;
        // The bundle that carries the helper: <bundle>/Contents/Library/LaunchServices/<label>.
        m_files.setApplicationBundlePath(QDir::cleanPath(helperPath + QStringLiteral("/../../../..")));
        bool answered = false;
        QElapsedTimer started;
        started.start();
        m_files.createConnectionAsync([&](bool installed, const tw::OptionalError &) {
            answered = true;
            m_connected = installed;
        });
        while (!answered && m_helper.state() != QProcess::NotRunning && started.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("bench.removal.")
                                                        + QUuid::createUuid().toString(QUuid::Id128));
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
        m_requests = std::make_unique<OPXStandardRemovalRequests>(m_backups.get(), &m_files);
        OPXRemovalRequests::setCurrent(m_requests.get());
        OPXHelperCheck::setCheck([](OPXHelperCheck::Done done) { done(std::nullopt); });
    }
    ~RemovalsThroughHelper()
    {
        OPXHelperCheck::setCheck({});
        OPXRemovalRequests::setCurrent(nullptr);
        m_requests.reset();
        m_backups.reset();
        m_storage.reset();
        m_helper.terminate();
        if (!m_helper.waitForFinished(10000))
            m_helper.kill();
        m_helper.waitForFinished(10000);
    }
    bool ok() const { return m_connected && m_helper.state() == QProcess::Running; }

private:
    QProcess m_helper;
    OPXFileManager m_files;
    bool m_connected = false;
    std::unique_ptr<tw::UserDefaults> m_defaults;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
    std::unique_ptr<OPXStandardRemovalRequests> m_requests;
};

int raceRemoval(int files, int rounds, const QString &base, bool throughHelper)
{
    if (throughHelper && ::geteuid() != 0) {
        std::fprintf(stderr, "--through-helper needs root: the helper serves this program only when root runs it\n");
        return 2;
    }
    const auto dir = makeWorkFolder(base, QStringLiteral("duplicates-removal-bench"));
    if (!dir)
        return 1;
    // The helper's root apart, in the temporary folder: its socket's path
    // must be short.
    const auto helperWork = throughHelper ? makeWorkFolder(QDir::tempPath(), QStringLiteral("removal-helper")) : nullptr;
    if (throughHelper && !helperWork)
        return 1;
    LocalRemovals removals;
    std::unique_ptr<RemovalsThroughHelper> helper;
    if (throughHelper) {
        helper = std::make_unique<RemovalsThroughHelper>(helperWork->path());
        if (!helper->ok()) {
            std::fprintf(stderr, "the helper did not start or answer (%s; its log: %s/helper.log)\n",
                         TIDEWELL_HELPER_PATH, qPrintable(helperWork->path()));
            return 1;
        }
        std::printf("removing through the root helper %s\n", TIDEWELL_HELPER_PATH);
    } else {
        OPXRemovalRequests::setCurrent(&removals);
    }
    std::printf("%d rounds in turns (order swapped each round), a fresh tree of %d files for each run, under %s\n",
                rounds, files, qPrintable(dir->path()));
    std::vector<double> with, without;
    int made = 0;
    const auto once = [&](bool confirm) {
        const RemovalRun run = timeRemoval(dir->path() + QStringLiteral("/t%1").arg(made++), files, confirm);
        (confirm ? with : without).push_back(run.ms);
        std::printf("  %-28s %9.1f ms   %lld removed (%.1f MB), %lld refused\n",
                    confirm ? "with the confirmation" : "without the confirmation", run.ms,
                    static_cast<long long>(run.removed), double(run.bytes) / 1e6, static_cast<long long>(run.refused));
        std::fflush(stdout);
    };
    for (int i = 0; i < rounds; ++i) {
        once(i % 2 == 0);
        once(i % 2 != 0);
    }
    helper.reset();
    OPXRemovalRequests::setCurrent(nullptr);
    const double on = median(with), off = median(without);
    std::printf("duplicates removal: with the confirmation %.1f ms, without %.1f ms (medians of %d each), ratio %.3f\n",
                on, off, rounds, on / off);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    LUNProgress::currentProgress(); // as the application does at start-up
    QStringList args = app.arguments();
    const bool withPlain = args.removeAll(QStringLiteral("--with-plain")) > 0;
    if (args.size() > 2 && args.at(1) == QLatin1String("--groups"))
        return printGroups(args.at(2));
    if (args.size() > 2 && args.at(1) == QLatin1String("--search"))
        return searchOnly(args.at(2));
    if (args.size() > 2 && args.at(1) == QLatin1String("--check"))
        return checkGroups(args.at(2));
    if (args.size() > 2 && args.at(1) == QLatin1String("--make")) {
        makeFolder(args.at(2));
        buildTree(args.at(2), args.size() > 3 ? std::max(args.at(3).toInt(), 10) : 200000);
        return 0;
    }
    const bool throughHelper = args.removeAll(QStringLiteral("--through-helper")) > 0;
    if (args.size() > 1 && args.at(1) == QLatin1String("--removal"))
        return raceRemoval(args.size() > 2 ? std::max(args.at(2).toInt(), 10) : 20000,
                           args.size() > 3 ? std::max(args.at(3).toInt(), 1) : 5,
                           args.size() > 4 ? args.at(4) : QDir::tempPath(), throughHelper);
    if (args.size() > 2 && args.at(1) == QLatin1String("--folder"))
        return race(args.at(2), args.size() > 3 ? std::max(args.at(3).toInt(), 1) : 3, withPlain);

    const int files = args.size() > 1 ? std::max(args.at(1).toInt(), 10) : 200000;
    const int rounds = args.size() > 2 ? std::max(args.at(2).toInt(), 1) : 3;
    const QString base = args.size() > 3 ? args.at(3) : QDir::tempPath();
    const auto dir = makeWorkFolder(base, QStringLiteral("duplicates-bench"));
    if (!dir)
        return 1;
    std::printf("building %d files under %s …\n", files, qPrintable(dir->path()));
    buildTree(dir->path(), files);
    return race(dir->path(), rounds, withPlain);
}
