// Arbitrary bytes as what a client writes to the station's CLI endpoint, arriving in pieces: the
// frame cutter, the strict request parser, the envelope and field checks and the reply writer
// must never crash, never read past what they were given and always produce a reply that fits a
// frame and parses again. Also arbitrary bytes as text inside a reply (a vehicle code from a
// vehicle): the writer must not throw and must write valid JSON.

#include "VelmoraCore/cli/VelmoraCliFieldReaders.h"
#include "VelmoraCore/cli/VelmoraCliProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using nlohmann::json;

void check(bool condition)
{
    if (!condition)
        abort();
}

// What the server sends for a reply: it must be one frame whose text parses as an object.
void checkReply(const json &reply)
{
    const std::string text = VelmoraCliProtocol::serializeReply(reply);
    const QByteArray frame = VelmoraCliProtocol::frameReply(text);
    if (frame.isEmpty()) {
        check(text.size() > VelmoraCliProtocol::kMaxFrameBytes);
        return;
    }
    quint32 length = 0;
    check(readUInt32LE(frame, 0, &length) && length == text.size() && frame.size() == qint64(length) + 4);
    const json again = json::parse(text, nullptr, false);
    check(again.is_object() && again.contains("ok") && again.at("apiVersion") == "1");
}

void exerciseRequest(const json &document)
{
    VelmoraCliFields::Envelope envelope;
    if (auto error = VelmoraCliFields::checkEnvelope(document, &envelope)) {
        checkReply(*error);
        return;
    }
    const json params = envelope.params ? *envelope.params : json();
    std::optional<QString> code;
    std::optional<int> id;
    if (auto error = parseVehicleTarget(envelope.params, &code, &id))
        checkReply(*error);
    std::string text;
    std::string error;
    qint64 integer = 0;
    double number = 0;
    for (const char *name : {"group", "action", "vehicleCode"}) {
        if (readStringField(params, name, &text, &error)) {
            VelmoraCliFields::ParamsGroup group;
            VelmoraCliFields::parseParamsGroup(text, &group);
        }
    }
    for (const char *name : {"alt", "vel", "vehicleId", "sendPort"})
        readInt64Field(params, name, &integer, &error);
    double lat = 0, lon = 0, alt = 0;
    if (readNumberField(params, "lat", &lat, &error) && readNumberField(params, "lon", &lon, &error)
        && readNumberField(params, "alt", &alt, &error)) {
        if (auto rangeError = VelmoraCliFields::validateReturnHomeArgs(lat, lon, alt))
            checkReply(*rangeError);
    }
    readNumberField(params, "x", &number, &error);
    // Whatever came in, echoed back as data, must be writable.
    checkReply(makeSuccessResponse(document, CliErrorDomain::Business));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0] % 16) + 1;
    QByteArray buffer;
    for (size_t pos = 1; pos < size; pos += piece) {
        buffer.append(reinterpret_cast<const char *>(data + pos), qsizetype(std::min(piece, size - pos)));
        const qsizetype before = buffer.size();
        VelmoraCliProtocol::FrameCut cut = VelmoraCliProtocol::takeFrame(buffer);
        if (cut.status == VelmoraCliProtocol::FrameStatus::NeedMore) {
            check(buffer.size() == before);
            continue;
        }
        if (cut.status == VelmoraCliProtocol::FrameStatus::TooLarge) {
            check(cut.announcedLength > VelmoraCliProtocol::kMaxFrameBytes);
            checkReply(makeInvalidArgsResponse("Request frame exceeds maximum allowed size"));
            break;
        }
        check(cut.payload.size() == qsizetype(cut.announcedLength));
        check(buffer.size() == before - 4 - cut.payload.size());
        const VelmoraCliProtocol::ParsedPayload parsed = VelmoraCliProtocol::parseRequestPayload(cut.payload);
        if (parsed.ok)
            exerciseRequest(parsed.document);
        else
            checkReply(parsed.errorReply);
        break; // one request per connection
    }

    // The whole input as text inside a reply, valid UTF-8 or not.
    const std::string raw(reinterpret_cast<const char *>(data), size);
    checkReply(makeErrorResponse(CliErrorKind::CommandRejected, raw, CliErrorDomain::Business, json{{raw, raw}}));
    quint32 value = 0;
    check(readUInt32LE(makeLengthPrefix(quint32(size)), 0, &value) && value == size);
    return 0;
}
