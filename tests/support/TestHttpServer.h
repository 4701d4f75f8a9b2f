#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class QThread;

// A scripted HTTP/1.1 server on 127.0.0.1 and a port the system picks, standing in for the
// backend and the tile hosts. It runs in a thread of its own, so tests and benchmarks may block
// while it answers; every member may be called from any thread.
//
//   TestHttpServer server;
//   QVERIFY(server.start());
//   server.route("POST", "/account/login", TestHttpServer::Response::json(R"({"code":200})"));
//   ... send to server.url("/account/login") ...
//   QTRY_COMPARE(server.requestCount(), 1);
//   QCOMPARE(server.requests().first().header("X-Token"), "t1");
//
// Connections are kept alive unless the client asks for "Connection: close"; requests on one
// connection are answered in order. Paths without a route get 404.
class TestHttpServer
{
public:
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers; // sent as given, after the status line
        QByteArray body;
        int delayMs = 0;                // wait this long before the status line
        qint64 dropAfterBodyBytes = -1; // send the head and this many body bytes, then close
        bool rangeSupport = false;      // answer "Range: bytes=N-" with 206 and the rest of the body
        int chunkBytes = 0;             // with chunkIntervalMs: trickle the body in pieces
        int chunkIntervalMs = 0;
        // A generated body of this many bytes, sent chunked without a length as fast as the client
        // takes it; the server never holds more than a few pieces of it. body is not used then.
        qint64 streamBytes = 0;

        static Response json(const QByteArray &body, int status = 200);
        static Response withStatus(int status, const QByteArray &body = QByteArray());
        // A resource served with Range support (for resumable downloads).
        static Response resource(const QByteArray &content);
        static Response chunkedStream(qint64 bytes, int status = 200);
        Response &header(const QByteArray &name, const QByteArray &value);
    };

    struct Request
    {
        QByteArray method;
        QString path; // decoded path, without the query
        QUrlQuery query;
        QByteArray target; // the request target as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int connectionId = 0;  // same id: same TCP connection (keep-alive)
        qint64 receivedNs = 0; // steady clock (nowNs) when the request was complete
        qint64 answeredNs = 0; // when the last byte of the answer was handed to the socket
        int sequence = 0;      // 1 for the first request the server saw, and so on

        QByteArray header(const QByteArray &name) const; // case-insensitive, empty when absent
        bool hasHeader(const QByteArray &name) const;
    };

    TestHttpServer();
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    bool start();
    bool start(quint16 port); // a port known before the server could start; 0 picks a free one
    void stop();
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>
    QString url(const QString &pathAndQuery) const;

    // The answers to METHOD PATH, one per request, the last one repeated.
    void route(const QByteArray &method, const QString &path, const Response &response);
    void route(const QByteArray &method, const QString &path, const QList<Response> &responses);

    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;
    int requestCount() const;
    int requestCount(const QString &path) const;
    void clearRequests();

    int inFlight() const;    // requests received and not yet fully answered
    int maxInFlight() const; // the most at any one time since start or resetMaxInFlight
    void resetMaxInFlight();
    int connectionCount() const;
    qint64 streamedBytes() const; // body bytes of chunkedStream answers handed to sockets so far

    static qint64 nowNs();

private:
    class Core;
    friend class Core;

    struct Route
    {
        QList<Response> responses;
        int next = 0;
    };

    Response takeResponse(const QByteArray &method, const QString &path);
    int recordRequest(Request request);
    void recordAnswered(int sequence);
    void enterFlight();
    void leaveFlight();
    int nextConnectionId();
    void addStreamed(qint64 bytes);

    mutable QMutex m_mutex;
    QMap<QPair<QByteArray, QString>, Route> m_routes;
    QList<Request> m_requests;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    int m_connections = 0;
    int m_sequence = 0;
    qint64 m_streamed = 0;
    quint16 m_port = 0;

    std::unique_ptr<QThread> m_thread;
    Core *m_core = nullptr;
};

Q_DECLARE_METATYPE(TestHttpServer::Response)
