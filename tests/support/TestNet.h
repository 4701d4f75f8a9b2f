#pragma once

#include <QtGlobal>

namespace TestNet {

// A port that nothing is bound to right now, on any address, and one this process was not given
// before. It lies below the kernel's range for outgoing connections where that range leaves room,
// so other tests' connections do not take it meanwhile. The socket that found it is closed before
// returning, so a peer started next can bind it; callers start that peer at once. Needs no
// application object.
quint16 freeTcpPort();
quint16 freeUdpPort();

} // namespace TestNet
