// Arbitrary bytes as the body of a backend answer of 200: the HTTP reply decodes it as JSON (or
// logs why it cannot), the backend client takes its business code and "data", and the caller
// copies and writes out what it got. None of it may crash or recurse a level per nesting level,
// and every caller gets exactly one answer with a value.

#include "VelmoraHttp/VelmoraHttp.h"

#include "KovCore/http/KovHttpReply.h"
#include "KovCore/http/KovHttpRequest.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using nlohmann::json;

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The log lines are still made (and redacted); only their output is spared.
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    int answers = 0;
    auto request = std::make_shared<KovHttpRequest>();
    request->setJsonReplyCbFunc(
        [&answers](int status, std::shared_ptr<json> reply, int libCode, std::shared_ptr<KovHttpRequest> req) {
            check(reply != nullptr);
            VelmoraHttp::processHttpReplyCallback(status, reply, libCode, req,
                                                  [&answers](int, const std::shared_ptr<json> &value, int, int) {
                                                      ++answers;
                                                      check(value != nullptr);
                                                      const json copy = *value;
                                                      (void)copy.dump(-1, ' ', false, json::error_handler_t::replace);
                                                  });
        });
    KovHttpReply reply(request);
    reply.setRawData(200, body, 0);
    reply.invokeCallbacks();
    check(answers == 1);
    return 0;
}
