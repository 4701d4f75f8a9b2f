#pragma once

#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovUdpSocketLink.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <QThread>

#include <memory>

// Collects what a link's handlers deliver, from whichever thread calls them. Handlers hold it by
// shared pointer, so it outlives a link thread that ends after the test body.
class LinkRecorder
{
public:
    static std::shared_ptr<LinkRecorder> create() { return std::make_shared<LinkRecorder>(); }

    static ReceivedDataHandleFunc dataFunc(const std::shared_ptr<LinkRecorder> &rec)
    {
        return [rec](const QByteArray &data) { rec->add(QString(), data); };
    }
    static ReceivedDatagramHandleFunc datagramFunc(const std::shared_ptr<LinkRecorder> &rec)
    {
        return [rec](const KovDatagramSource &sender, const QByteArray &data) { rec->add(sender, data); };
    }

    // A new recorder, registered as the link's handler of received bytes.
    static std::shared_ptr<LinkRecorder> attachData(KovAbstractLink &link)
    {
        auto rec = create();
        link.registerRecvdDataHandleFunc(dataFunc(rec));
        return rec;
    }
    // A new recorder, registered as the UDP link's handler of datagrams and their senders.
    static std::shared_ptr<LinkRecorder> attachDatagrams(KovUdpSocketLink &link)
    {
        auto rec = create();
        link.registerRecvdDatagramHandleFunc(datagramFunc(rec));
        return rec;
    }

    // Senders are kept as the "ip:port" texts the tests compare with.
    void add(const KovDatagramSource &sender, const QByteArray &data) { add(sender.toString(), data); }
    void add(const QString &sender, const QByteArray &data)
    {
        QMutexLocker lock(&m_mutex);
        m_senders << sender;
        m_chunks << data;
        m_bytes += data;
        m_threads.insert(QThread::currentThread());
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_chunks.size());
    }
    QByteArray bytes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_bytes;
    }
    qsizetype byteCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_bytes.size();
    }
    QList<QByteArray> chunks() const
    {
        QMutexLocker lock(&m_mutex);
        return m_chunks;
    }
    QList<QString> senders() const
    {
        QMutexLocker lock(&m_mutex);
        return m_senders;
    }
    QSet<QThread *> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_senders.clear();
        m_chunks.clear();
        m_bytes.clear();
        m_threads.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<QString> m_senders;
    QList<QByteArray> m_chunks;
    QByteArray m_bytes;
    QSet<QThread *> m_threads;
};

// Bytes 0..255 repeated: order and loss show up as a mismatch at a known offset.
inline QByteArray patternBytes(int size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i + seed) & 0xff);
    return bytes;
}
