#pragma once
// One running main application per user and system root. The first instance
// listens on a local socket of the user's ($XDG_RUNTIME_DIR, else the user's
// temporary folder; mode 0600; named after the system root), and a later
// launch hands its whole argument list to it and ends:
//
//   if (OPXSingleInstance::handOver(arguments)) return 0;   // one runs already
//   OPXSingleInstance instance;
//   if (!instance.listen() && OPXSingleInstance::handOver(arguments)) return 0;
//   instance.setHandler(...);
//
// A socket that nothing answers (left by a run that crashed) is taken over;
// a running instance that does not answer in time never blocks a start (the
// new one then runs without the socket). Both ends talk only to a peer of
// the same user. One message each way, each a 4-byte big-endian length and its
// bytes: the request the argument list (QDataStream), the answer the UTF-8
// text the handler returns (the running instance answers with the tool it
// shows). Main thread.

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

class OPXSingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QString(const QStringList &arguments)>;

    explicit OPXSingleInstance(QObject *parent = nullptr);
    ~OPXSingleInstance() override;

    // The socket of this user and system root.
    static QString socketPath();

    // Blocking, at most timeoutMs: true when a running instance took the
    // arguments (its answer in *reply).
    static bool handOver(const QStringList &arguments, QString *reply = nullptr, int timeoutMs = 3000);

    // Claims the socket, taking over a stale one. False when another instance
    // holds it or it cannot be made.
    bool listen();
    bool isListening() const;

    // Receives each later launch's arguments; without one, they are answered
    // with an empty text.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
    void serve();

    QLocalServer *m_server;
    Handler m_handler;
};
