#pragma once

// A raw client of the station's CLI endpoint, framing as CliIpcPeer does: it never blocks, so a
// server in the test's own thread keeps being served by the waits of the test.

#include "tests/support/CliIpcPeer.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QTest>
#include <QtEndian>

#include <nlohmann/json.hpp>

class CliTestClient : public QObject
{
public:
    explicit CliTestClient(const QString &endpoint)
    {
        connect(&m_socket, &QLocalSocket::readyRead, this, [this] { m_in += m_socket.readAll(); });
        connect(&m_socket, &QLocalSocket::disconnected, this, [this] { m_closed = true; });
        m_socket.connectToServer(endpoint);
    }

    bool waitConnected(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QLocalSocket::ConnectedState; }, ms);
    }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    bool hasFrame() const
    {
        if (m_in.size() < 4)
            return false;
        return m_in.size() >= 4 + qint64(qFromLittleEndian<quint32>(m_in.constData()));
    }

    // True once one whole reply frame has arrived.
    bool waitReply(int ms = 10000)
    {
        (void)QTest::qWaitFor([this] { return hasFrame() || m_closed; }, ms);
        return hasFrame();
    }

    bool waitClosed(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return m_closed; }, ms);
    }

    QByteArray payload() const { return m_in.mid(4, int(qFromLittleEndian<quint32>(m_in.constData()))); }
    nlohmann::json reply() const
    {
        const QByteArray bytes = payload();
        return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }
    QByteArray received() const { return m_in; }
    bool closed() const { return m_closed; }

    // Sends one request and returns its reply (discarded when none came).
    static nlohmann::json call(const QString &endpoint, const nlohmann::json &request)
    {
        CliTestClient client(endpoint);
        if (!client.waitConnected())
            return nlohmann::json();
        const std::string text = request.dump();
        client.send(CliIpcPeer::frame(QByteArray::fromStdString(text)));
        if (!client.waitReply())
            return nlohmann::json();
        return client.reply();
    }

private:
    QLocalSocket m_socket;
    QByteArray m_in;
    bool m_closed = false;
};
