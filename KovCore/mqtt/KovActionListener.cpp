#include "KovCore/mqtt/KovActionListener.h"

#include "KovCore/util/KovLogText.h"

#include <mqtt/exception.h>
#include <mqtt/token.h>
#include <spdlog/spdlog.h>

namespace {
constexpr const char *kTag = "<mqtt> <client>";
}

void KovActionListener::on_failure(const mqtt::token &token)
{
    spdlog::info("{} <listener> MQTT action failure, token(type:{}, message:{}, return code:{})", kTag,
                 static_cast<int>(token.get_type()), mqtt::exception::error_str(token.get_return_code()),
                 token.get_return_code());
}

void KovActionListener::on_success(const mqtt::token &token)
{
    // Reports go out every few seconds; their completions would drown the log.
    if (token.get_type() == mqtt::token::Type::PUBLISH)
        return;

    const auto topics = token.get_topics();
    if (topics && topics->size() > 0) {
        spdlog::info("{} <listener> MQTT action success, token(type:{}, id:{}), topics:{}", kTag,
                     static_cast<int>(token.get_type()), token.get_message_id(), KovLogText::escaped((*topics)[0]));
    } else {
        spdlog::info("{} <listener> MQTT action success, token(type:{}, id:{})", kTag,
                     static_cast<int>(token.get_type()), token.get_message_id());
    }
}
