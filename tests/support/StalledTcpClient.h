#pragma once

// A TCP client on loopback that connects and never reads: a plain socket with a receive buffer as
// small as the system allows, so what a server sends it piles up in the server's own buffers
// rather than in the kernel's or in this process.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class StalledTcpClient
{
public:
    StalledTcpClient() = default;
    ~StalledTcpClient() { close(); }
    StalledTcpClient(const StalledTcpClient &) = delete;
    StalledTcpClient &operator=(const StalledTcpClient &) = delete;

    bool connectTo(quint16 port)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        const int smallest = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof(smallest));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};
