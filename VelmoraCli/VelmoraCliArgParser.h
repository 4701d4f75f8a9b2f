#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

inline constexpr int kVelmoraCliDefaultTimeoutMs = 3000;

// The outcome of one parse: a request envelope and the time limit of its exchange, a request for
// the usage text, or one message that says what is wrong with the command line.
struct VelmoraCliParseResult
{
    bool ok = false;
    bool helpRequested = false;                  // print the usage text instead; no request
    std::string errorMessage;                    // UTF-8; empty on success
    int timeoutMs = kVelmoraCliDefaultTimeoutMs; // 1 .. 2147483647
    nlohmann::json requestEnvelope;              // null unless ok
};

// Turns velmora-cli's command line into one request. A pure function of the argument bytes:
// no output, no environment, no files; numbers are read the same under every locale.
class VelmoraCliArgParser
{
public:
    static VelmoraCliParseResult parse(int argc, const char *const *argv);
    // Every command with its options and accepted values, and the exit codes; ends with a line feed.
    static const std::string &usageText();
};
