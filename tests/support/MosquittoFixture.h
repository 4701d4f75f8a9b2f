#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

// A real mosquitto broker on a free loopback port, owned by one test. The broker runs from a
// generated configuration in a private temporary folder; it listens on 127.0.0.1 only.
//
//     MosquittoFixture broker;
//     QVERIFY2(broker.start(), qPrintable(broker.errorString()));
//     KovMqttClient client(broker.uri().toStdString(), "id");
//
// start() may be called again after stop() or kill(): the broker comes back on the same port.
class MosquittoFixture
{
public:
    MosquittoFixture();
    ~MosquittoFixture(); // stops the broker and removes its folder

    MosquittoFixture(const MosquittoFixture &) = delete;
    MosquittoFixture &operator=(const MosquittoFixture &) = delete;

    // Anonymous clients allowed. False (see errorString()) when the broker did not accept
    // connections within a generous bound.
    bool start();
    // Only this user with this password may connect (a password file made by mosquitto_passwd).
    bool startWithPassword(const QString &user, const QString &password);

    void stop(); // orderly end (SIGTERM), waits for the process
    void kill(); // the broker vanishes without a word to its clients (SIGKILL), waits for the process
    bool isRunning() const;

    quint16 port() const { return m_port; }
    // The port the next start() uses, when a client had to know it before the broker ran.
    void setPort(quint16 port) { m_port = port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString uri() const; // "tcp://127.0.0.1:PORT"

    // Options that point mosquitto_sub / mosquitto_pub at this broker, with the credentials of
    // startWithPassword when it was used.
    QStringList clientArgs() const;

    // The broker's own log (connections, disconnections, errors) so far.
    QByteArray output() const;
    QString errorString() const { return m_error; }

private:
    bool launch();
    bool writeConfig();
    bool waitUntilListening();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    QString m_error;
};
