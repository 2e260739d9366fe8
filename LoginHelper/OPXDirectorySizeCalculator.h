#pragma once
// Sums the logical sizes of everything below a folder (lun_folderSize: hard
// links once, links never followed, hidden files and bundle contents
// included, unreadable parts adding nothing).
//
// calculateWithCompletionBlock sets isCalculating on the caller's thread,
// sums on the global thread pool and, back on the main thread, clears the
// flag and calls the block. A result never reaches a calculator that was
// destroyed meanwhile: the block is then not called. A second request while
// one runs is not refused; the caller asks isCalculating first. Main thread.

#include <QObject>
#include <QString>
#include <functional>

class OPXDirectorySizeCalculator : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(quint64 size)>;

    explicit OPXDirectorySizeCalculator(const QString &path = QString(), QObject *parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    bool isCalculating() const { return m_calculating; }

    // On the calling thread.
    quint64 calculate() const;
    void calculateWithCompletionBlock(Completion completion);

private:
    QString m_path;
    bool m_calculating = false;
};
