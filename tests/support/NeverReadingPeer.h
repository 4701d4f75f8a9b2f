#pragma once

// A stream peer (TCP on loopback or a local socket) that accepts one connection and reads nothing
// until told to: a plain socket with a receive buffer as small as the system allows, so what the
// other side writes piles up in that side's own buffers rather than in the kernel's or here.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

class NeverReadingPeer
{
public:
    NeverReadingPeer() = default;
    ~NeverReadingPeer()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_listener >= 0)
            ::close(m_listener);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    NeverReadingPeer(const NeverReadingPeer &) = delete;
    NeverReadingPeer &operator=(const NeverReadingPeer &) = delete;

    // Port 0 when it could not listen.
    quint16 listenTcp()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        shrinkReceiveBuffer(m_listener);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    bool listenLocal(const QString &path)
    {
        m_path = QFile::encodeName(path);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        shrinkReceiveBuffer(m_listener);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_listener < 0 || size_t(m_path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        return ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
               && ::listen(m_listener, 1) == 0;
    }

    bool accept(int timeoutMs)
    {
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) != 1)
            return false;
        m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_peer >= 0)
            shrinkReceiveBuffer(m_peer);
        return m_peer >= 0;
    }

    // Reads whatever has arrived so far, without waiting; the count read.
    qint64 drain()
    {
        qint64 total = 0;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return total;
            total += n;
        }
    }

private:
    static void shrinkReceiveBuffer(int fd)
    {
        const int smallest = 1;
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    }

    int m_listener = -1;
    int m_peer = -1;
    QByteArray m_path;
};
