#pragma once

#include <QtGlobal>

namespace TestNet {

// A loopback port that nothing listens on right now. The socket that found it is closed before
// returning, so a peer started next can bind it; callers start that peer at once.
quint16 freeTcpPort();
quint16 freeUdpPort();

} // namespace TestNet
