#pragma once
// One row of the periodic-scripts panel: a script (daily, weekly, monthly),
// whether it is selected to run (1 after construction; not stored, every
// start of the application begins with all three selected), its display name
// and icon, and the state of its scheduler job at the last check.
// Images are named; the screens draw them. Main thread.

#include <QObject>
#include <QString>

class OPXPeriodicUIObject : public QObject {
    Q_OBJECT

public:
    explicit OPXPeriodicUIObject(QObject *parent = nullptr);

    qint64 selectionState() const { return m_selectionState; }
    void setSelectionState(qint64 state);
    QString periodicName() const { return m_periodicName; }
    void setPeriodicName(const QString &name) { m_periodicName = name; }
    QString periodicImage() const { return m_periodicImage; }
    void setPeriodicImage(const QString &image) { m_periodicImage = image; }
    bool daemonInErrorState() const { return m_daemonInErrorState; }
    void setDaemonInErrorState(bool error) { m_daemonInErrorState = error; }
    QString daemonErrorSateImage() const { return m_daemonErrorSateImage; }
    void setDaemonErrorSateImage(const QString &image) { m_daemonErrorSateImage = image; }

    // A new row with the five fields copied; the caller owns it.
    OPXPeriodicUIObject *copy(QObject *parent = nullptr) const;

signals:
    void selectionStateChanged(qint64 state);

private:
    qint64 m_selectionState = 1;
    QString m_periodicName;
    QString m_periodicImage;
    bool m_daemonInErrorState = false;
    QString m_daemonErrorSateImage;
};
