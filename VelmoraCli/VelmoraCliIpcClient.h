#pragma once

#include "VelmoraCli/VelmoraCliArgParser.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>

class QByteArray;
class QLocalSocket;
class QString;

// One request per run over the station's local socket: connect, write one frame, read one
// frame, disconnect. A frame is a 4-byte little-endian payload length and at most this many
// bytes of UTF-8 JSON. One thread, no event loop: every wait blocks, bounded by the one
// deadline of the run.
inline constexpr std::uint32_t kVelmoraCliMaxFrameBytes = 4194304;
inline constexpr char kVelmoraCliServerName[] = "TamrVelmora_CliIpc_v1";

enum class VelmoraCliErrorCode : int {
    NoServer = 0,
    Timeout = 1,
    NoActiveVehicle = 2,
    InvalidArgs = 3,
    CommandRejected = 4,
    VersionMismatch = 5,
};

enum class VelmoraCliErrorDomain : int {
    Transport = 0,
    Business = 1,
};

namespace VelmoraCliExit {
enum : int { Ok = 0, Failed = 1, Transport = 2 };
}

struct VelmoraCliIpcResult
{
    nlohmann::json reply;
    bool replyReceived = false;
};

using VelmoraCliClock = std::chrono::steady_clock;

const char *cliErrorCodeName(VelmoraCliErrorCode code);
const char *cliErrorDomainName(VelmoraCliErrorDomain domain);
nlohmann::json makeCliErrorReply(VelmoraCliErrorCode code, const std::string &message, VelmoraCliErrorDomain domain,
                                 nlohmann::json data);
nlohmann::json makeInvalidArgsReply(const std::string &message);

// The socket the endpoint name stands for: inside $XDG_RUNTIME_DIR (private to the user) when
// that is set, else Qt's default place for the bare name. The station resolves it the same way.
QString velmoraCliServerName();

int remainingMs(VelmoraCliClock::time_point deadline);
bool readExactly(QLocalSocket &socket, QByteArray &buffer, int count, VelmoraCliClock::time_point deadline);
VelmoraCliIpcResult sendCliRequest(const nlohmann::json &request, int timeoutMs);
int exitCodeForReply(const nlohmann::json &reply, bool transportFailure);

// What the program does after the application object exists: the reply it prints and its exit code.
struct VelmoraCliOutcome
{
    nlohmann::json reply;
    int exitCode = VelmoraCliExit::Failed;
};
VelmoraCliOutcome runCliRequest(const VelmoraCliParseResult &parsed);

// The printed form: compact, members in byte order of their names, UTF-8 unescaped, one line feed.
std::string formatCliReplyLine(const nlohmann::json &reply);
