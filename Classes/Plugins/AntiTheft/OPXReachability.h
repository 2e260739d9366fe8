#pragma once
// Whether the anti-theft server can be reached, and a signal when that
// changes. The system's answer comes from Qt's network information (online
// or not); where no backend is available the server counts as reachable.
// Tests drive a plain instance with setReachable(). Main thread.

#include <QObject>
#include <memory>

class OPXReachability : public QObject {
    Q_OBJECT

public:
    explicit OPXReachability(QObject *parent = nullptr);

    bool isReachable() const { return m_reachable; }
    void setReachable(bool reachable);
    // Starts following the system's network state.
    void startNotifier();

    static std::unique_ptr<OPXReachability> forSystem();

Q_SIGNALS:
    void reachabilityChanged(bool reachable);

private:
    bool m_reachable = true;
};
