#include "KovCore/task/KovEventTypes.h"

#include <array>

namespace {

struct Registry
{
    std::array<QEvent::Type, KovEventTypes::KindCount> types{};

    Registry()
    {
        // One loop in the order of the enumeration; the documented order is the enumeration's.
        for (int kind = 0; kind < KovEventTypes::KindCount; ++kind)
            types[static_cast<std::size_t>(kind)] = static_cast<QEvent::Type>(QEvent::registerEventType());
    }
};

const Registry &registry()
{
    // Made once, thread-safely, by whoever asks first.
    static const Registry instance;
    return instance;
}

// KovCore takes its numbers while it loads, before any other library of the process can register
// one of its own in between.
[[maybe_unused]] const QEvent::Type g_registeredAtLoad = KovEventTypes::type(KovEventTypes::HttpReply);

} // namespace

QEvent::Type KovEventTypes::type(Kind kind)
{
    if (kind < 0 || kind >= KindCount)
        return QEvent::None;
    return registry().types[static_cast<std::size_t>(kind)];
}
