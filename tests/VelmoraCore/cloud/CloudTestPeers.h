#pragma once

// Peers of the cloud tests: an independent subscriber and publisher (mosquitto_sub and
// mosquitto_pub, processes of their own) on the test's broker.

#include "tests/support/MosquittoFixture.h"

#include <QProcess>
#include <QStringList>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace CloudTest {

// Generous: the suite runs in parallel under AddressSanitizer on a loaded machine.
constexpr int kWaitMs = 20000;

// A throw-away credential of this run, never one the product ships.
inline QString randomCredential(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// mosquitto_pub with QoS 1; true once the broker took the message. The payload goes through the
// tool's standard input, so it may be of any size and hold any bytes.
inline bool publish(const MosquittoFixture &broker, const QString &topic, const QByteArray &payload)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("mosquitto_pub"), broker.clientArgs()
                                                       << QStringLiteral("-q") << QStringLiteral("1")
                                                       << QStringLiteral("-t") << topic << QStringLiteral("-s"));
    process.write(payload);
    process.closeWriteChannel();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("mosquitto_pub failed: %s", process.readAll().constData());
        return false;
    }
    return true;
}

// mosquitto_sub on one topic filter with QoS 1; each message is one line "QoS|retained|topic|payload".
class Subscriber
{
public:
    ~Subscriber()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Returns once the broker confirmed the subscription.
    bool start(const MosquittoFixture &broker, const QString &topicFilter)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Line-buffered, or the tool's confirmation of the subscription would wait in its buffer.
        m_process.start(QStringLiteral("stdbuf"), QStringList{QStringLiteral("-oL"), QStringLiteral("mosquitto_sub")}
                                                      << broker.clientArgs() << QStringLiteral("-d")
                                                      << QStringLiteral("-q") << QStringLiteral("1")
                                                      << QStringLiteral("-t") << topicFilter << QStringLiteral("-F")
                                                      << QStringLiteral("%q|%r|%t|%p"));
        if (!m_process.waitForStarted(kWaitMs))
            return false;
        return QTest::qWaitFor([this] { return output().contains("SUBACK"); }, kWaitMs);
    }

    // The messages so far (debug lines of the tool left out).
    QList<QByteArray> messages()
    {
        QList<QByteArray> found;
        for (const QByteArray &line : output().split('\n')) {
            if (line.size() > 4 && (line.startsWith("0|") || line.startsWith("1|") || line.startsWith("2|")))
                found << line;
        }
        return found;
    }

    bool waitForMessages(int count)
    {
        return QTest::qWaitFor([this, count] { return messages().size() >= count; }, kWaitMs);
    }

private:
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

    QProcess m_process;
    QByteArray m_output;
};

} // namespace CloudTest
