#pragma once
// Sums the logical sizes of everything below a folder, or below each of
// several folders (lun_folderSize: hard links once within a folder, links
// never followed, hidden files and bundle contents included, unreadable
// parts adding nothing).
//
// calculateWithCompletionBlock sets isCalculating on the caller's thread,
// sums on the global thread pool and, back on the main thread, clears the
// flag and calls the block. A result never reaches a calculator that was
// destroyed meanwhile: the block is then not called. A second request while
// one runs is not refused; the caller asks isCalculating first. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class OPXDirectorySizeCalculator : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(quint64 size)>;

    explicit OPXDirectorySizeCalculator(const QString &path = QString(), QObject *parent = nullptr);

    // The first folder summed.
    QString path() const { return m_paths.value(0); }
    void setPath(const QString &path) { setPaths(path.isEmpty() ? QStringList() : QStringList{path}); }
    QStringList paths() const { return m_paths; }
    // The folders summed; the caller gives each once.
    void setPaths(const QStringList &paths) { m_paths = paths; }
    bool isCalculating() const { return m_calculating; }

    // On the calling thread.
    quint64 calculate() const;
    void calculateWithCompletionBlock(Completion completion);

private:
    static quint64 sum(const QStringList &paths);

    QStringList m_paths;
    bool m_calculating = false;
};
