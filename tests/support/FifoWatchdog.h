#pragma once

// For tests of readers that must never open a FIFO: a reader that does waits for a writer for
// ever. After a while the watchdog plays that writer (opens the FIFO and closes it, which ends the
// reader's wait with an empty read), so such a test fails instead of hanging.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString &fifoPath, std::chrono::milliseconds patience = std::chrono::seconds(10))
        : m_path(QFile::encodeName(fifoPath))
    {
        m_thread = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Keep playing the writer until the test is done: a reader may open the FIFO again.
            while (!m_condition.wait_for(lock, m_fired ? std::chrono::milliseconds(50) : patience,
                                         [this] { return m_done; })) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_fired = true;
                    ::close(fd);
                }
            }
        });
    }

    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_condition.notify_all();
        m_thread.join();
    }

    // True once a reader was found waiting on the FIFO.
    bool fired() const { return m_fired; }

    static bool make(const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_fired{false};
    bool m_done = false;
    std::thread m_thread;
};
