#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/cli/VelmoraCliServiceContext.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

class KovLogTally;
class QLocalServer;
class QLocalSocket;
class QTimer;

// The station's end of the command-line interface: a local socket server, owner-only, that reads
// one request frame per connection, has the command router answer it, writes the reply as one
// frame and closes the connection. Bad input of any kind (sizes, cut frames, silence, bytes that
// are no JSON, a handler that throws) is answered with an error reply, never with a crash or a
// wait. A second station does not take over or remove the endpoint of a running one. What slow
// or stalled clients can hold is bounded: a request must arrive whole within a deadline from its
// first byte, and a client past the number of clients, or past the bytes that the buffers of all
// clients may hold together, is answered with an error and closed.
//
// GUI thread only: the listener, the connections, their deadlines and the router's handlers.
class VELMORACORE_EXPORT VelmoraCliIpcServer : public QObject
{
    Q_OBJECT
public:
    using Dispatch = std::function<nlohmann::json(const VelmoraCliServiceContext &, const nlohmann::json &)>;

    explicit VelmoraCliIpcServer(VelmoraCliServiceContext context, QObject *parent = nullptr);
    ~VelmoraCliIpcServer() override;

    // True when listening (also when already listening); false with the reason in errorText.
    bool start(QString *errorText = nullptr);
    void stop();
    bool isListening() const { return m_server != nullptr; }
    // Where it listens, or would listen when started now.
    QString endpoint() const;

    // What answers a parsed request; the command router unless replaced (tests, benchmarks).
    void setDispatch(Dispatch dispatch);
    // The read deadline of a connection, restarted on every arrival of data.
    void setReadDeadlineMs(int ms) { m_readDeadlineMs = ms; }
    // The deadline of a whole request, from its first byte; never restarted.
    void setRequestDeadlineMs(int ms) { m_requestDeadlineMs = ms; }
    // Bytes the buffers of all connections hold now (their allocated room).
    qint64 bufferedBytes() const { return m_bufferedBytes; }

private slots:
    void onNewConnection();

private:
    void onSocketReadyRead(QLocalSocket *socket);
    void onReadTimeout(QLocalSocket *socket);
    void onSocketDisconnected(QLocalSocket *socket);
    void processBufferedFrames(QLocalSocket *socket);
    void finishConnection(QLocalSocket *socket);
    nlohmann::json handleRequestPayload(const QByteArray &payload);
    bool writeFramedJson(QLocalSocket *socket, const nlohmann::json &reply);
    void dropReadTimer(QLocalSocket *socket);
    bool readFrameBytes(QLocalSocket *socket);
    void restartReadTimer(QLocalSocket *socket);
    qsizetype releaseBuffer(QLocalSocket *socket);
    void refuseConnection(QLocalSocket *socket, const char *kind, const char *message, const std::string &logLine);

    VelmoraCliServiceContext m_context;
    QLocalServer *m_server = nullptr;
    QString m_listeningName; // the name the listener took, removed again at the stop
    QHash<QLocalSocket *, QByteArray> m_buffers;
    QHash<QLocalSocket *, QTimer *> m_readTimers;
    QHash<QLocalSocket *, QDeadlineTimer> m_requestDeadlines; // set by a request's first byte
    qint64 m_bufferedBytes = 0;                               // the allocated room of every buffer in m_buffers
    Dispatch m_dispatch;
    int m_readDeadlineMs;
    int m_requestDeadlineMs;
    // Any local program can repeat a refused or broken request in a loop: such lines are summed up.
    KovLogTally *m_logTally = nullptr;
};

// Whether a live listener answers on the name within 500 ms.
VELMORACORE_EXPORT bool isActiveListener(const QString &serverName);
