#pragma once

// Loopback UDP pieces the link's tests and benchmarks set beside the link: a plain reader, a
// sender's socket, and cores for the senders apart from the receivers.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace LoopbackUdp {

// A UDP socket connected to the loopback port: the kernel keeps its route, so each send costs
// less than one addressed anew. -1 when it could not be made.
inline int connectedSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The plain way to read a socket: a thread of its own blocked in recv, one datagram per call, on a
// loopback port of its own with the receive buffer asked for (0 leaves the kernel's default).
// The handler runs in that thread.
class PlainReader
{
public:
    using Handler = std::function<void(const char *data, qint64 size)>;

    PlainReader(int receiveBuffer, Handler handler) : m_handler(std::move(handler))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        const timeval wake{0, 20000}; // to see the stop flag
        if (m_fd < 0
            || (receiveBuffer > 0
                && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer)) != 0)
            || ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof(wake)) != 0
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            std::vector<char> bytes(65536);
            while (m_running.load()) {
                const ssize_t size = ::recv(m_fd, bytes.data(), bytes.size(), 0);
                if (size >= 0)
                    m_handler(bytes.data(), size);
            }
        });
    }
    ~PlainReader()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainReader(const PlainReader &) = delete;
    PlainReader &operator=(const PlainReader &) = delete;

    // 0 when the socket could not be made.
    quint16 port() const { return m_port; }

private:
    Handler m_handler;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic_bool m_running{true};
    std::thread m_thread;
};

// Senders on loopback stand in for vehicles on other machines, which never hold the station's
// core. Sharing a core with a sender that sends a burst back to back, the receiver it woke first
// waited for the sender's time slice to end (some 4 ms) in one round of three, whichever receiver
// that was. So where the process may use four cores or more, senders get cores of their own and
// the receivers the others: while a split lives, threads the thread that made it starts (a link's,
// a plain reader's) inherit the receivers' cores. On fewer cores a sender runs at idle priority
// instead, so a receiver it wakes takes the core from it at once. Either way a sender is a thread
// of its own that ends with its sending (a thread can not always leave idle priority again).
class CoreSplit
{
public:
    static constexpr int kSenderCores = 2;

    // Whether the calling thread may use enough cores for a split.
    static bool possible()
    {
        cpu_set_t usable;
        return usableCores(usable);
    }

    CoreSplit()
    {
        if (!usableCores(m_before))
            return;
        cpu_set_t receivers = m_before;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && int(m_senders.size()) < kSenderCores; --cpu) {
            if (CPU_ISSET(cpu, &receivers)) {
                CPU_CLR(cpu, &receivers);
                m_senders.push_back(cpu);
            }
        }
        if (::sched_setaffinity(0, sizeof(receivers), &receivers) != 0)
            m_senders.clear();
    }
    // The thread that made it gets back the cores it had.
    ~CoreSplit()
    {
        if (!m_senders.empty())
            ::sched_setaffinity(0, sizeof(m_before), &m_before);
    }
    CoreSplit(const CoreSplit &) = delete;
    CoreSplit &operator=(const CoreSplit &) = delete;

    // Puts the calling thread, sender number index, on a core of its own, or at idle priority
    // where the process has too few cores for that.
    void placeSender(int index) const
    {
        if (m_senders.empty()) {
            const sched_param idle{};
            ::sched_setscheduler(0, SCHED_IDLE, &idle);
            return;
        }
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(m_senders.at(std::size_t(index) % m_senders.size()), &own);
        ::sched_setaffinity(0, sizeof(own), &own);
    }

private:
    // The calling thread's cores; true when they are enough for a split.
    static bool usableCores(cpu_set_t &cores)
    {
        CPU_ZERO(&cores);
        return ::sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) >= kSenderCores + 2;
    }

    cpu_set_t m_before;
    std::vector<int> m_senders;
};

} // namespace LoopbackUdp
