#pragma once

// Stands in for a stock kernel's receive buffer limit on a machine whose limit was raised: finds
// this process's UDP socket bound to a port and sets its receive buffer to what a stock kernel
// grants any request (net.core.rmem_max, 212992 bytes; Linux doubles it for its own overhead).

#include <QtGlobal>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace UdpReceiveBufferCap {

constexpr int kStockRmemMax = 212992;

// This process's UDP socket bound to the port; -1 when there is none.
inline int boundSocket(quint16 port)
{
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent *entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == ::dirfd(fds))
            continue;
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.sin_family == AF_INET
            && ntohs(address.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0
            && type == SOCK_DGRAM) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// The receive buffer of the socket bound to the port as the kernel reports it; 0 without one.
inline int grantedFor(quint16 port)
{
    const int fd = boundSocket(port);
    int granted = 0;
    socklen_t length = sizeof(granted);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    return granted;
}

// Sets the receive buffer of the socket bound to the port and returns what it then is.
inline int capBoundSocket(quint16 port, int bytes = kStockRmemMax)
{
    const int fd = boundSocket(port);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0)
        return 0;
    return grantedFor(port);
}

} // namespace UdpReceiveBufferCap
