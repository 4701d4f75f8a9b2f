/*
 * Answers HTTP requests on loopback from prepared responses and logs what arrived and when. Core
 * lives in the server thread with the listener and the client sockets, while the outer class is
 * what tests call; the routes, request log, counters and port they share sit behind m_mutex. Bytes
 * from a socket collect in its Conn until process() can cut out one whole request, takeResponse()
 * picks the answer, and answer() sends it at once, trickled or streamed. These ways end in
 * finish(), which closes the connection or turns to the next buffered request. start() and stop()
 * block on the server thread, so neither may run in it.
 */
#include "tests/support/TestHttpServer.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool hasHeaderIn(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// ---- Response / Request ------------------------------------------------------------------------

TestHttpServer::Response TestHttpServer::Response::json(const QByteArray &body, int status)
{
    Response r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", "application/json; charset=utf-8");
    return r;
}

TestHttpServer::Response TestHttpServer::Response::withStatus(int status, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::resource(const QByteArray &content)
{
    Response r;
    r.body = content;
    r.rangeSupport = true;
    r.header("Content-Type", "application/octet-stream");
    return r;
}

// Sets the chunked header here because answer() only leaves out Content-Length for a stream; it
// adds no Transfer-Encoding itself.
TestHttpServer::Response TestHttpServer::Response::chunkedStream(qint64 bytes, int status)
{
    Response r;
    r.status = status;
    r.streamBytes = bytes;
    r.header("Transfer-Encoding", "chunked");
    return r;
}

// Appends without replacing, so a name given twice is sent twice. Returns the response itself so
// that calls can be chained.
TestHttpServer::Response &TestHttpServer::Response::header(const QByteArray &name, const QByteArray &value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

// The first match wins when a header was sent more than once.
QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool TestHttpServer::Request::hasHeader(const QByteArray &name) const
{
    return hasHeaderIn(headers, name);
}

// ---- Core: lives in the server thread ----------------------------------------------------------

class TestHttpServer::Core : public QObject
{
public:
    explicit Core(TestHttpServer *owner) : m_owner(owner) {}

    bool listen(quint16 port)
    {
        // Created here and not in the constructor: listen() runs in the server thread, so the
        // listener and its sockets belong to that thread and get their events there.
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        return m_server->listen(QHostAddress::LocalHost, port);
    }

    quint16 port() const { return m_server ? m_server->serverPort() : 0; }

    void shutdown()
    {
        // The sockets are the server's children and go with it, pending answers included.
        delete m_server;
        // Lets port() answer 0 from here on instead of reaching a deleted server.
        m_server = nullptr;
    }

private:
    // State of one connection, shared by the socket's handlers and any pending timers, so it lives
    // as long as the last of them. buffer holds bytes not yet consumed, busy holds back the next
    // request while one is being answered, and inFlight tells whether this connection is counted
    // in the owner's m_inFlight.
    struct Conn
    {
        QByteArray buffer;
        bool busy = false;
        bool closeAfter = false;
        bool inFlight = false;
        int id = 0;
    };
    using ConnPtr = std::shared_ptr<Conn>;

    void accept()
    {
        // One signal may stand for several waiting clients, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // As real HTTP servers do: without it a body written after its head waits for the
            // client's delayed acknowledgement (40 ms on Linux) once it is too large to share
            // the head's segment.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto conn = std::make_shared<Conn>();
            conn->id = m_owner->nextConnectionId();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, conn] {
                conn->buffer += socket->readAll();
                process(socket, conn);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, conn] {
                leave(conn);
                socket->deleteLater();
            });
            // Covers a socket deleted with an answer still pending, as in shutdown(). It may
            // follow the disconnected handler for the same connection, which leave() allows for.
            QObject::connect(socket, &QObject::destroyed, this, [this, conn] { leave(conn); });
        }
    }

    // Takes the connection's request out of the in-flight count at most once. finish(), a
    // disconnect and the socket's destruction can all get here for the same request, and without
    // the flag the count would drop below the truth.
    void leave(const ConnPtr &conn)
    {
        if (conn->inFlight) {
            conn->inFlight = false;
            m_owner->leaveFlight();
        }
    }

    void process(QTcpSocket *socket, const ConnPtr &conn)
    {
        // Later requests wait in the buffer, which keeps the answers in order; finish() calls back
        // here for them.
        if (conn->busy)
            return;
        const qsizetype headEnd = conn->buffer.indexOf("\r\n\r\n");
        // Nothing has been removed from the buffer yet, so an incomplete head or body is parsed
        // again from its start when more bytes come.
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = conn->buffer.left(headEnd).split('\n');
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. value() gives an empty string for a missing part, so a short request line does
        // not index out of range.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const QByteArray version = requestLine.value(2);
        qint64 contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append(qMakePair(name, value));
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's CR LF CR LF. With headEnd at 96 and a Content-Length of 20,
        // the request ends at byte 120, and whatever lies beyond belongs to the next one.
        const qint64 total = headEnd + 4 + contentLength;
        if (conn->buffer.size() < total)
            return;
        request.body = conn->buffer.mid(headEnd + 4, contentLength);
        conn->buffer.remove(0, total);

        // The host only makes the target a full URL to split. The path is decoded before the route
        // lookup, so a route for "/a b" matches a request for "/a%20b".
        const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(request.target));
        request.path = url.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(url);
        request.connectionId = conn->id;
        request.receivedNs = TestHttpServer::nowNs();
        const QByteArray connection = request.header("Connection").toLower();
        // HTTP/1.0 closes unless the client asks for keep-alive; later versions stay open unless
        // it asks for close.
        conn->closeAfter = connection == "close" || (version == "HTTP/1.0" && connection != "keep-alive");

        // Logged before the answer is chosen or delayed, so a test can see a request that is still
        // waiting for its reply.
        const int sequence = m_owner->recordRequest(request);
        conn->busy = true;
        conn->inFlight = true;
        m_owner->enterFlight();

        const Response response = m_owner->takeResponse(request.method, request.path);
        QPointer<QTcpSocket> guard(socket);
        if (response.delayMs > 0) {
            // The socket is the timer's context, so a client that leaves during the delay takes
            // the pending answer with it.
            QTimer::singleShot(response.delayMs, socket, [this, guard, conn, request, sequence, response] {
                if (guard)
                    answer(guard, conn, request, sequence, response);
            });
        } else {
            answer(socket, conn, request, sequence, response);
        }
    }

    void answer(QTcpSocket *socket, const ConnPtr &conn, const Request &request, int sequence, const Response &response)
    {
        int status = response.status;
        QByteArray body = response.body;
        QList<QPair<QByteArray, QByteArray>> headers = response.headers;

        const QByteArray range = request.header("Range");
        // Only the open-ended form is handled; "bytes=0-99" gets the full body with the scripted
        // status.
        if (response.rangeSupport && request.method == "GET" && range.startsWith("bytes=") && range.endsWith('-')) {
            // Cuts the number out between "bytes=" and the final dash: "bytes=100-" has 10
            // characters, so 3 are taken from position 6. For a body of 1000 bytes the answer is
            // then 206 with "bytes 100-999/1000" and 900 bytes.
            const qint64 from = range.mid(6, range.size() - 7).toLongLong();
            const qint64 size = response.body.size();
            // An offset equal to the size is already past the last byte, so a client that has the
            // whole resource gets 416.
            if (from >= size) {
                status = 416;
                headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)));
                body.clear();
            } else {
                status = 206;
                headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(from) + '-'
                                                                          + QByteArray::number(size - 1) + '/'
                                                                          + QByteArray::number(size)));
                body = response.body.mid(from);
            }
        }

        const bool noBody = request.method == "HEAD" || status == 204;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        for (const auto &h : headers)
            head += h.first + ": " + h.second + "\r\n";
        // Measured before the body is emptied or cut below. A HEAD answer thus reports the length
        // a GET would have, and a dropped answer promises more than it sends: with 100 bytes and a
        // drop after 10, the client reads 100 in the head and sees the connection close after 10.
        // A length set by the script is kept.
        if (!hasHeaderIn(headers, "Content-Length") && status != 204 && response.streamBytes <= 0)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        const bool drop = response.dropAfterBodyBytes >= 0;
        const bool close = conn->closeAfter || drop;
        head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        head += "\r\n";

        if (noBody)
            body.clear();
        if (drop)
            body = body.left(response.dropAfterBodyBytes);

        socket->write(head);
        if (response.streamBytes > 0 && !noBody) {
            stream(socket, conn, sequence, response.streamBytes, close);
            return;
        }
        if (response.chunkBytes > 0 && response.chunkIntervalMs > 0 && !body.isEmpty()) {
            trickle(socket, conn, sequence, body, 0, response, close);
            return;
        }
        socket->write(body);
        finish(socket, conn, sequence, close);
    }

    // Sends one piece and schedules itself for the rest. Ten bytes in pieces of 4 go out as 4, 4
    // and 2; after the third, next is 12 and the answer is finished without another wait. The
    // connection stays busy throughout.
    void trickle(QTcpSocket *socket, const ConnPtr &conn, int sequence, const QByteArray &body, qsizetype offset,
                 const Response &response, bool close)
    {
        socket->write(body.mid(offset, response.chunkBytes));
        // Pushes the piece out now, so that the pauses between pieces reach the client.
        socket->flush();
        const qsizetype next = offset + response.chunkBytes;
        if (next >= body.size()) {
            finish(socket, conn, sequence, close);
            return;
        }
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.chunkIntervalMs, socket,
                           [this, guard, conn, sequence, body, next, response, close] {
                               if (guard)
                                   trickle(guard, conn, sequence, body, next, response, close);
                           });
    }

    // Writes chunks while the socket's queue is short, and more each time it drains, so the body
    // goes out at the pace the client reads it.
    void stream(QTcpSocket *socket, const ConnPtr &conn, int sequence, qint64 bytes, bool close)
    {
        static constexpr qint64 kPiece = 64 * 1024;
        static constexpr qint64 kQueued = 1024 * 1024;
        // Shared, because the connected handler is a copy of pump: the direct call below and the
        // later signals must count down the same number.
        auto left = std::make_shared<qint64>(bytes);
        auto pumping = std::make_shared<QMetaObject::Connection>();
        const QByteArray piece(kPiece, 's');
        auto pump = [this, socket, conn, sequence, close, left, pumping, piece] {
            // The limit is tested before each piece, so the queue can pass 1 MiB by about one
            // piece. A body of 150000 bytes goes out as 65536, 65536 and 18928, with the chunk
            // sizes written in hex as 10000, 10000 and 49f0.
            while (*left > 0 && socket->bytesToWrite() < kQueued) {
                const qint64 n = qMin(*left, kPiece);
                socket->write(QByteArray::number(n, 16) + "\r\n");
                socket->write(piece.constData(), n);
                socket->write("\r\n");
                *left -= n;
                m_owner->addStreamed(n);
            }
            if (*left > 0)
                return;
            // Must come before the last writes: when they drain, bytesWritten would run pump again
            // with nothing left, sending a second end marker and finishing the request twice.
            QObject::disconnect(*pumping);
            socket->write("0\r\n\r\n");
            finish(socket, conn, sequence, close);
        };
        *pumping = QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        // Starts the flow, since bytesWritten brings more only once something drains. It comes
        // after the connect so that a body small enough to end in this call finds a connection to
        // cut.
        pump();
    }

    void finish(QTcpSocket *socket, const ConnPtr &conn, int sequence, bool close)
    {
        // The client may have its answer before the lines below run, so a test should wait for
        // answeredNs or inFlight() rather than read them right after the reply.
        socket->flush();
        m_owner->recordAnswered(sequence);
        conn->busy = false;
        leave(conn);
        if (close) {
            socket->disconnectFromHost();
            return;
        }
        // A request that arrived during the answer has already had its readyRead, so it must be
        // picked up here. busy is cleared first, or process() would return at once.
        if (!conn->buffer.isEmpty())
            process(socket, conn);
    }

    TestHttpServer *m_owner;
    QTcpServer *m_server = nullptr;
};

// ---- TestHttpServer ----------------------------------------------------------------------------

TestHttpServer::TestHttpServer() = default;

TestHttpServer::~TestHttpServer()
{
    stop();
}

bool TestHttpServer::start()
{
    return start(0);
}

bool TestHttpServer::start(quint16 port)
{
    // A running server is left as it is, and the port asked for is ignored.
    if (m_thread)
        return true;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("TestHttpServer"));
    // Has no parent, which moveToThread() requires; stop() deletes it.
    m_core = new Core(this);
    m_core->moveToThread(m_thread.get());
    m_thread->start();
    bool ok = false;
    // Waits for the result, which is what makes it valid to capture the locals by reference. port
    // comes back as the one the system picked when 0 was given.
    QMetaObject::invokeMethod(
        m_core,
        [this, &ok, &port] {
            ok = m_core->listen(port);
            port = m_core->port();
        },
        Qt::BlockingQueuedConnection);
    {
        QMutexLocker locker(&m_mutex);
        m_port = port;
    }
    // Takes the thread down again, so a later start() makes a fresh attempt instead of returning
    // true at the check above.
    if (!ok)
        stop();
    return ok;
}

void TestHttpServer::stop()
{
    if (!m_thread)
        return;
    // The sockets are deleted in their own thread while it still runs. This ends in leaveFlight(),
    // so m_mutex must not be held here.
    QMetaObject::invokeMethod(
        m_core, [this] { m_core->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Only after wait(): no handler can be running in Core once its thread has ended. Routes, log
    // and port are kept, so start(port()) asks for the same port again.
    delete m_core;
    m_core = nullptr;
    m_thread.reset();
}

quint16 TestHttpServer::port() const
{
    QMutexLocker locker(&m_mutex);
    return m_port;
}

QUrl TestHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QString TestHttpServer::url(const QString &pathAndQuery) const
{
    return baseUrl().toString() + pathAndQuery;
}

void TestHttpServer::route(const QByteArray &method, const QString &path, const Response &response)
{
    route(method, path, QList<Response>{response});
}

// Replaces an earlier script for the same method and path and begins it from its first answer.
// Methods are matched exactly, so HEAD needs a route of its own.
void TestHttpServer::route(const QByteArray &method, const QString &path, const QList<Response> &responses)
{
    QMutexLocker locker(&m_mutex);
    m_routes.insert(qMakePair(method, path), Route{responses, 0});
}

TestHttpServer::Response TestHttpServer::takeResponse(const QByteArray &method, const QString &path)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_routes.find(qMakePair(method, path));
    if (it == m_routes.end() || it->responses.isEmpty())
        return Response::withStatus(404, "no route");
    // next keeps counting while the index stops at the end: two answers are served as 0, 1, 1, 1.
    const int index = qMin(it->next, static_cast<int>(it->responses.size()) - 1);
    ++it->next;
    return it->responses.at(index);
}

// Returns a number rather than a position in the list, because clearRequests() can empty the list
// before the answer is done. Numbering goes on after a clear.
int TestHttpServer::recordRequest(Request request)
{
    QMutexLocker locker(&m_mutex);
    request.sequence = ++m_sequence;
    m_requests.append(request);
    return request.sequence;
}

void TestHttpServer::recordAnswered(int sequence)
{
    const qint64 now = nowNs();
    QMutexLocker locker(&m_mutex);
    // Searches from the newest entry, where a request just answered is likely to be. One that was
    // cleared meanwhile is not found, and nothing is recorded.
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->sequence == sequence) {
            it->answeredNs = now;
            return;
        }
    }
}

void TestHttpServer::enterFlight()
{
    QMutexLocker locker(&m_mutex);
    ++m_inFlight;
    m_maxInFlight = qMax(m_maxInFlight, m_inFlight);
}

void TestHttpServer::leaveFlight()
{
    QMutexLocker locker(&m_mutex);
    --m_inFlight;
}

int TestHttpServer::nextConnectionId()
{
    QMutexLocker locker(&m_mutex);
    return ++m_connections;
}

void TestHttpServer::addStreamed(qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    m_streamed += bytes;
}

qint64 TestHttpServer::streamedBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_streamed;
}

// A copy taken under the lock: it does not change as more requests come, so answeredNs stays 0 in
// it for those still open.
QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

QList<TestHttpServer::Request> TestHttpServer::requests(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    QList<Request> out;
    for (const Request &r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

int TestHttpServer::requestCount() const
{
    QMutexLocker locker(&m_mutex);
    return static_cast<int>(m_requests.size());
}

int TestHttpServer::requestCount(const QString &path) const
{
    // Takes no lock of its own, since requests() does and m_mutex is not recursive.
    return static_cast<int>(requests(path).size());
}

void TestHttpServer::clearRequests()
{
    QMutexLocker locker(&m_mutex);
    m_requests.clear();
}

int TestHttpServer::inFlight() const
{
    QMutexLocker locker(&m_mutex);
    return m_inFlight;
}

int TestHttpServer::maxInFlight() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxInFlight;
}

void TestHttpServer::resetMaxInFlight()
{
    QMutexLocker locker(&m_mutex);
    // Starts from the current count, not 0, because requests still open belong to the new period
    // too.
    m_maxInFlight = m_inFlight;
}

int TestHttpServer::connectionCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_connections;
}

// A steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two values mean anything.
qint64 TestHttpServer::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
