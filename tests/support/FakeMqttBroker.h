#pragma once

// A broker that does what a real one would not: it sends on topics nobody subscribed to, closes
// every connection right after accepting it, or speaks only MQTT 3.1.1. It serves the few packets
// a client needs (CONNECT, SUBSCRIBE, UNSUBSCRIBE, PUBLISH at QoS 0 and 1, PINGREQ, DISCONNECT) in
// either protocol version, on a loopback port from TestNet, in the thread that made it.

#include "tests/support/TestNet.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class FakeMqttBroker : public QObject
{
public:
    FakeMqttBroker()
    {
        m_server.listen(QHostAddress::LocalHost, TestNet::freeTcpPort());
        connectServer();
    }

    bool listening() const { return m_server.isListening(); }
    QString uri() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Each connection is closed this long after its CONNACK; -1 keeps it open.
    void setCloseAfterConnackMs(int ms) { m_closeAfterMs = ms; }
    // Answers an MQTT 5 CONNECT as a 3.1.1 broker does: return code 1, connection closed.
    void setRefuseMqtt5(bool refuse) { m_refuseMqtt5 = refuse; }

    int connacks() const { return m_connacks; }
    int mqtt5Connects() const { return m_mqtt5Connects; }
    int mqtt311Connects() const { return m_mqtt311Connects; }
    QList<QByteArray> subscriptions() const { return m_subscriptions; }

    // A QoS 0 message to every accepted connection, whatever it subscribed to.
    void publish(const QByteArray &topic, const QByteArray &payload)
    {
        for (const QPointer<QTcpSocket> &socket : m_sessions) {
            if (!socket)
                continue;
            QByteArray body = u16(topic.size()) + topic;
            if (socket->property("mqtt5").toBool())
                body += '\0'; // no properties
            socket->write(packet(0x30, body + payload));
        }
    }

private:
    static QByteArray u16(int value) { return QByteArray(1, char(value >> 8)) + char(value & 0xff); }

    static QByteArray packet(quint8 type, const QByteArray &body)
    {
        QByteArray out(1, char(type));
        int length = int(body.size());
        do {
            char digit = char(length % 128);
            length /= 128;
            if (length > 0)
                digit = char(digit | 0x80);
            out += digit;
        } while (length > 0);
        return out + body;
    }

    // Reads a variable byte integer at pos; false while it is incomplete.
    static bool varInt(const QByteArray &bytes, int &pos, int &value)
    {
        value = 0;
        for (int shift = 0; shift < 28; shift += 7) {
            if (pos >= bytes.size())
                return false;
            const quint8 byte = quint8(bytes.at(pos++));
            value |= (byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    void connectServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    void serve(QTcpSocket *socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        while (!buffer.isEmpty()) {
            int pos = 1;
            int length = 0;
            if (!varInt(buffer, pos, length) || buffer.size() < pos + length)
                break;
            const quint8 header = quint8(buffer.at(0));
            const QByteArray body = buffer.mid(pos, length);
            buffer.remove(0, pos + length);
            if (!handle(socket, header, body))
                return;
        }
        socket->setProperty("buffer", buffer);
    }

    // False once the socket is closed.
    bool handle(QTcpSocket *socket, quint8 header, const QByteArray &body)
    {
        const quint8 type = header >> 4;
        const bool v5 = socket->property("mqtt5").toBool();
        switch (type) {
        case 1: { // CONNECT: protocol name, level
            if (body.size() < 7)
                return false;
            const int nameLength = (quint8(body.at(0)) << 8) | quint8(body.at(1));
            const bool mqtt5 = body.size() > 2 + nameLength && quint8(body.at(2 + nameLength)) == 5;
            if (mqtt5)
                ++m_mqtt5Connects;
            else
                ++m_mqtt311Connects;
            if (mqtt5 && m_refuseMqtt5) {
                socket->write(packet(0x20, QByteArray::fromHex("0001")));
                socket->flush();
                socket->disconnectFromHost();
                return false;
            }
            socket->setProperty("mqtt5", mqtt5);
            socket->write(packet(0x20, QByteArray::fromHex(mqtt5 ? "000000" : "0000")));
            ++m_connacks;
            m_sessions << QPointer<QTcpSocket>(socket);
            if (m_closeAfterMs == 0) {
                socket->flush();
                socket->disconnectFromHost();
                return false;
            }
            if (m_closeAfterMs > 0) {
                QPointer<QTcpSocket> guarded(socket);
                QTimer::singleShot(m_closeAfterMs, this, [guarded] {
                    if (guarded)
                        guarded->disconnectFromHost();
                });
            }
            return true;
        }
        case 3: { // PUBLISH from the client: QoS 1 gets its PUBACK (QoS 2 is not served)
            const int qos = (header >> 1) & 3;
            if (qos == 0 || body.size() < 2)
                return true;
            const int topicLength = (quint8(body.at(0)) << 8) | quint8(body.at(1));
            if (body.size() >= 4 + topicLength)
                socket->write(packet(0x40, body.mid(2 + topicLength, 2)));
            return true;
        }
        case 8: { // SUBSCRIBE: packet id, [properties], filters with options
            int pos = 2;
            int propertiesLength = 0;
            if (v5 && !varInt(body, pos, propertiesLength))
                return true;
            pos += propertiesLength;
            QByteArray codes;
            while (pos + 2 <= body.size()) {
                const int filterLength = (quint8(body.at(pos)) << 8) | quint8(body.at(pos + 1));
                m_subscriptions << body.mid(pos + 2, filterLength);
                pos += 2 + filterLength + 1;
                codes += char(1);
            }
            socket->write(packet(0x90, body.left(2) + (v5 ? QByteArray(1, '\0') : QByteArray()) + codes));
            return true;
        }
        case 10: { // UNSUBSCRIBE
            QByteArray reply = body.left(2);
            if (v5)
                reply += QByteArray::fromHex("0000"); // no properties, one success
            socket->write(packet(0xb0, reply));
            return true;
        }
        case 12: // PINGREQ
            socket->write(packet(0xd0, QByteArray()));
            return true;
        case 14: // DISCONNECT
            socket->disconnectFromHost();
            return false;
        default: return true;
        }
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sessions;
    QList<QByteArray> m_subscriptions;
    int m_closeAfterMs = -1;
    bool m_refuseMqtt5 = false;
    int m_connacks = 0;
    int m_mqtt5Connects = 0;
    int m_mqtt311Connects = 0;
};
