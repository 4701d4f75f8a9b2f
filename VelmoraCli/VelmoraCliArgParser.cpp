/*
 * Turns the client's command line into one JSON request, a help request or an error text. parse()
 * copies the words into a list, looks for help, takes out the time limit and matches the next two
 * words against kCommands, whose kind picks the parser for the rest. The parsers work by removal:
 * takeOption erases each option with its value, and a word that is still there at the end is an
 * error. The outcome travels in the result object, and only buildRequest sets ok.
 */
#include "VelmoraCli/VelmoraCliArgParser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <vector>

namespace {

using ArgList = std::vector<std::string>;
using json = nlohmann::json;

// What the station accepts; it checks them itself, the client names them in its texts.
constexpr const char kParamsGroups[] = "basic, stab, pos, res, fixedStab, fixedPos";
constexpr const char kControlActions[] = "takeoff, returnHome, suspend, resume, land";

// The bare word "help" is not matched here, because it counts only as the first word; later on it
// may be a value, as in "--port help".
bool isHelpWord(const std::string &arg)
{
    return arg == "--help" || arg == "-h";
}

// Help is asked for by "help" as the first word, or by a help option standing on its own. A help
// word right after another option is that option's value (every other option takes one): a
// vehicle code "-h" is a vehicle code, and printing the usage instead would tell a script that the
// command succeeded.
bool helpAskedFor(const ArgList &args)
{
    if (!args.empty() && args.front() == "help")
        return true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (isHelpWord(args[i]))
            return true;
        // Skips the value of any word that starts with "--", known or not. In "alerts active
        // --vehicle-code -h" the "-h" is passed over, while in "system ping -h" it asks for help.
        if (args[i].rfind("--", 0) == 0)
            ++i;
    }
    return false;
}

// True for the empty string too. The white space is spelled out, so the answer does not depend on
// the locale.
bool isBlank(const std::string &text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}

// Takes the first occurrence of the option that has a value after it, whatever that value
// looks like; an option standing last is left where it is, to be reported as a left-over word.
bool takeOption(ArgList &args, const char *name, std::string &value)
{
    // The bound i + 1 keeps args[i + 1] valid and copes with an empty list. The next word is taken
    // even if it is an option: "--vehicle-code --vehicle-id 7" gives the code "--vehicle-id" and
    // leaves "7" behind as a left-over word. A second occurrence also stays in the list for the
    // caller to take or reject.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            return true;
        }
    }
    return false;
}

// Accepts an optional minus and decimal digits, nothing else: "+5", " 5" and "-" fail because no
// digit stands where the first is expected, and "30.5" fails because reading stops at the point.
// value is written only on success; on failure errorMessage names the option.
bool parseInt64Option(const std::string &text, std::int64_t &value, std::string &errorMessage, const char *name)
{
    if (text.empty()) {
        errorMessage = std::string(name) + " value must not be empty";
        return false;
    }
    size_t pos = 0;
    const bool negative = text[0] == '-';
    if (negative)
        pos = 1;
    const size_t firstDigit = pos;
    // The negative side reaches one further: 9223372036854775808 against 9223372036854775807.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool overflow = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const unsigned digit = unsigned(text[pos] - '0');
        // Tested before multiplying, so magnitude never passes limit. With 922337203685477580 read
        // and the digit 8 next, the positive limit gives (limit - 8) / 10 = 922337203685477579,
        // which is smaller, so this is an overflow; the negative limit gives 922337203685477580
        // and the digit is accepted.
        if (magnitude > (limit - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
        // Reading goes on after an overflow, and the flag stays set, so the whole run of digits is
        // consumed and the number is refused below.
        ++pos;
    }
    if (pos == firstDigit || overflow) {
        errorMessage = std::string(name) + " must be a base-10 integer with no extra characters";
        return false;
    }
    if (pos != text.size()) {
        errorMessage = std::string(name) + " must be an integer with no trailing or invalid characters";
        return false;
    }
    // Negating in unsigned arithmetic keeps INT64_MIN representable.
    value = negative ? std::int64_t(~magnitude + 1) : std::int64_t(magnitude);
    return true;
}

// The application object adopts the user's locale, under which strtod would read "30,5"; numbers
// on the command line are always written with a decimal point.
locale_t cNumericLocale()
{
    // Created on the first call and kept for the life of the process. Handing it to strtod_l
    // leaves the process-wide locale alone.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

bool parseNumberOption(const std::string &text, double &value, std::string &errorMessage, const char *name)
{
    if (text.empty()) {
        errorMessage = std::string(name) + " value must not be empty";
        return false;
    }
    char *end = nullptr;
    // strtod_l sets errno on a range error but does not clear it, so an older ERANGE would
    // otherwise fail a good number.
    errno = 0;
    const double parsed = strtod_l(text.c_str(), &end, cNumericLocale());
    // "1e999" ends here, although strtod_l has consumed all of its characters and would pass the
    // next test.
    if (errno == ERANGE) {
        errorMessage = std::string(name) + " is out of range";
        return false;
    }
    // The whole text must have been consumed. "30,5" stops at the comma under the C locale and is
    // refused, and so is text that holds no number, where end stays at the start.
    if (end != text.c_str() + text.size()) {
        errorMessage = std::string(name) + " must be a number with no trailing or invalid characters";
        return false;
    }
    value = parsed;
    return true;
}

// The only place that sets ok, so a parser must call it last, after its final check.
// nlohmann::json reads the list of key and value pairs as an object.
void buildRequest(VelmoraCliParseResult &result, const char *method, json params)
{
    result.requestEnvelope = json{{"method", method}, {"apiVersion", "1"}, {"params", std::move(params)}};
    result.ok = true;
}

// Returns false so that a parser can store the message and leave in one statement.
bool fail(VelmoraCliParseResult &result, std::string message)
{
    result.errorMessage = std::move(message);
    return false;
}

// Selects the parser in parse(). Target and ParamsGroup share parseTargetCommand, which asks for
// --group only in the second case.
enum class CommandKind { NoOptions, Target, ParamsGroup, ControlSend, ConnectionConnect };

struct CommandRow
{
    const char *group;
    const char *verb;
    const char *method;
    CommandKind kind;
};

// Maps the two words typed by the user to the station's method name. The name is stored, not built
// from the words, because they can differ: "control send" becomes "control.command". A new row
// with an existing kind needs no other code to be parsed, but usageText lists the commands
// separately.
const CommandRow kCommands[] = {
    {"system", "ping", "system.ping", CommandKind::NoOptions},
    {"connection", "status", "connection.status", CommandKind::NoOptions},
    {"connection", "connect", "connection.connect", CommandKind::ConnectionConnect},
    {"connection", "disconnect", "connection.disconnect", CommandKind::NoOptions},
    {"telemetry", "snapshot", "telemetry.snapshot", CommandKind::Target},
    {"vehicle", "resolve-target", "vehicle.resolveTarget", CommandKind::Target},
    {"vehicle", "list", "vehicle.list", CommandKind::NoOptions},
    {"vehicle", "link-stats", "vehicle.linkStats", CommandKind::Target},
    {"alerts", "active", "alerts.active", CommandKind::Target},
    {"params", "read", "params.read", CommandKind::ParamsGroup},
    {"params", "write", "params.write", CommandKind::ParamsGroup},
    {"control", "send", "control.command", CommandKind::ControlSend},
};

std::string commandName(const CommandRow &row)
{
    // The conversion to std::string comes first because adding a char to a plain const char
    // pointer would move the pointer instead of joining text.
    return std::string(row.group) + ' ' + row.verb;
}

std::string leftOverMessage(const CommandRow &row)
{
    return "Unexpected arguments for " + commandName(row);
}

// Called once a command has taken its options: a word still in the list is one it does not know.
bool finishCommand(const ArgList &args, const CommandRow &row, VelmoraCliParseResult &result, json params)
{
    if (!args.empty())
        return fail(result, leftOverMessage(row));
    buildRequest(result, row.method, std::move(params));
    return true;
}

// What takeTargetOption has collected so far. The flags serve to detect a repeated option, and the
// id stays text until addTargetParams converts it.
struct TargetOptions
{
    bool hasCode = false;
    std::string code;
    bool hasId = false;
    std::string idText;
};

// One round of the target options: false with no error when neither option was there.
bool takeTargetOption(ArgList &args, const CommandRow &row, TargetOptions &target, VelmoraCliParseResult &result,
                      bool &taken)
{
    std::string value;
    // Set ahead of the checks; a caller looks at it only when the function returns true.
    taken = true;
    if (takeOption(args, "--vehicle-code", value)) {
        if (isBlank(value))
            return fail(result, "--vehicle-code value must not be empty");
        if (target.hasCode)
            return fail(result, commandName(row) + ": duplicate --vehicle-code");
        target.hasCode = true;
        target.code = value;
        return true;
    }
    if (takeOption(args, "--vehicle-id", value)) {
        if (target.hasId)
            return fail(result, commandName(row) + ": duplicate --vehicle-id");
        target.hasId = true;
        target.idText = value;
        return true;
    }
    // Neither option is left. The return value is still true, since that is no error in itself;
    // taken tells the caller to stop or to reject what remains.
    taken = false;
    return true;
}

// Adds only what was given: "--vehicle-code A --vehicle-id 7" yields vehicleCode "A" and the
// number 7 as vehicleId, and without either option params gets no target member.
bool addTargetParams(const TargetOptions &target, json &params, VelmoraCliParseResult &result)
{
    if (target.hasCode)
        params["vehicleCode"] = target.code;
    if (target.hasId) {
        std::int64_t id = 0;
        if (!parseInt64Option(target.idText, id, result.errorMessage, "--vehicle-id"))
            return false;
        params["vehicleId"] = id;
    }
    return true;
}

// Serves the commands whose options are a target and, for the params group, a required --group. A
// second --group is not taken again and ends as an unexpected argument.
bool parseTargetCommand(ArgList &args, const CommandRow &row, VelmoraCliParseResult &result)
{
    json params = json::object();
    if (row.kind == CommandKind::ParamsGroup) {
        std::string group;
        if (!takeOption(args, "--group", group) || isBlank(group))
            return fail(result, commandName(row) + " requires --group <group> (accepted: " + kParamsGroups + ")");
        params["group"] = group;
    }
    TargetOptions target;
    // Each successful round removes two words and a repeated option fails, so the loop ends after
    // at most two rounds that take something.
    while (!args.empty()) {
        bool taken = false;
        if (!takeTargetOption(args, row, target, result, taken))
            return false;
        if (!taken)
            return fail(result, leftOverMessage(row));
    }
    if (!addTargetParams(target, params, result))
        return false;
    buildRequest(result, row.method, std::move(params));
    return true;
}

// The action decides which further options are taken. Only their form is checked here, not their
// range or whether the action is known; those are left to the station.
bool parseControlSend(ArgList &args, const CommandRow &row, VelmoraCliParseResult &result)
{
    std::string action;
    if (!takeOption(args, "--action", action) || isBlank(action))
        return fail(result, std::string("control send requires --action <action> (accepted: ") + kControlActions + ")");
    TargetOptions target;
    // Unlike parseTargetCommand, this stops at the first round that takes nothing and keeps the
    // remaining words, because --alt and the other action options may still be among them.
    for (bool taken = true; taken;) {
        if (!takeTargetOption(args, row, target, result, taken))
            return false;
    }
    json params = json::object();
    params["action"] = action;
    if (!addTargetParams(target, params, result))
        return false;

    // The take-off altitude and speed are whole numbers, so "--alt 30.5" is refused here, while
    // returnHome accepts it.
    if (action == "takeoff") {
        std::string altText;
        if (!takeOption(args, "--alt", altText) || isBlank(altText))
            return fail(result, "takeoff requires --alt <meters>");
        std::int64_t alt = 0;
        if (!parseInt64Option(altText, alt, result.errorMessage, "--alt"))
            return false;
        params["alt"] = alt;
        std::string velText;
        // Without --vel the member is left out of the request. A --vel that stands last has no
        // value, is not taken and is reported by finishCommand.
        if (takeOption(args, "--vel", velText)) {
            std::int64_t vel = 0;
            if (!parseInt64Option(velText, vel, result.errorMessage, "--vel"))
                return false;
            params["vel"] = vel;
        }
    } else if (action == "returnHome") {
        std::string latText, lonText, altText;
        // All three are taken before any is tested, so whichever is missing, the message names the
        // full set.
        const bool haveLat = takeOption(args, "--lat", latText);
        const bool haveLon = takeOption(args, "--lon", lonText);
        const bool haveAlt = takeOption(args, "--alt", altText);
        if (!haveLat || !haveLon || !haveAlt || isBlank(latText) || isBlank(lonText) || isBlank(altText))
            return fail(result, "returnHome requires --lat <deg> --lon <deg> --alt <meters>");
        double lat = 0, lon = 0, alt = 0;
        // The first number that fails stops the chain, and its message is the one reported.
        if (!parseNumberOption(latText, lat, result.errorMessage, "--lat")
            || !parseNumberOption(lonText, lon, result.errorMessage, "--lon")
            || !parseNumberOption(altText, alt, result.errorMessage, "--alt"))
            return false;
        params["lat"] = lat;
        params["lon"] = lon;
        params["alt"] = alt;
    }
    // Actions other than the two above arrive here with the target alone, so "--action land --alt
    // 5" fails on the left-over --alt.
    return finishCommand(args, row, result, std::move(params));
}

// Reads --type first, because it decides which other options are required. Options of the other
// type are not taken and are rejected at the end, for example --baudrate with udp.
bool parseConnectionConnect(ArgList &args, const CommandRow &row, VelmoraCliParseResult &result)
{
    std::string type;
    if (!takeOption(args, "--type", type) || isBlank(type))
        return fail(result, "connection connect requires --type <serial|udp>");
    json params = json::object();
    params["type"] = type;

    if (type == "serial") {
        std::string port, baudText;
        if (!takeOption(args, "--port", port) || isBlank(port))
            return fail(result, "connection connect --type serial requires --port <name>");
        if (!takeOption(args, "--baudrate", baudText) || isBlank(baudText))
            return fail(result, "connection connect --type serial requires --baudrate <integer>");
        std::int64_t baudrate = 0;
        if (!parseInt64Option(baudText, baudrate, result.errorMessage, "--baudrate"))
            return false;
        // parseInt64Option accepts zero and negative numbers, so the lower bound has to be tested
        // here as well.
        if (baudrate < 1 || baudrate > 10000000)
            return fail(result, "--baudrate must be a positive integer (1-10000000)");
        params["port"] = port;
        params["baudrate"] = baudrate;
    } else if (type == "udp") {
        std::string sendText, recvText;
        if (!takeOption(args, "--send-port", sendText) || isBlank(sendText))
            return fail(result, "connection connect --type udp requires --send-port <integer>");
        if (!takeOption(args, "--recv-port", recvText) || isBlank(recvText))
            return fail(result, "connection connect --type udp requires --recv-port <integer>");
        std::int64_t sendPort = 0, recvPort = 0;
        // Both texts must be integers before either range is looked at, so a malformed --recv-port
        // is reported ahead of a --send-port that is out of range.
        if (!parseInt64Option(sendText, sendPort, result.errorMessage, "--send-port")
            || !parseInt64Option(recvText, recvPort, result.errorMessage, "--recv-port"))
            return false;
        if (sendPort < 1 || sendPort > 65535)
            return fail(result, "--send-port must be in range 1-65535");
        if (recvPort < 1 || recvPort > 65535)
            return fail(result, "--recv-port must be in range 1-65535");
        params["sendPort"] = sendPort;
        params["recvPort"] = recvPort;
        std::string broadcastAddr;
        // A blank address is removed from the list but not sent, which gives the same request as
        // leaving the option out.
        if (takeOption(args, "--broadcast-addr", broadcastAddr) && !isBlank(broadcastAddr))
            params["broadcastAddr"] = broadcastAddr;
    } else {
        // The comparison is exact, so "UDP" ends here too.
        return fail(result, "--type must be \"serial\" or \"udp\"");
    }
    return finishCommand(args, row, result, std::move(params));
}

// Every occurrence is taken wherever it stands, so the last one wins.
bool takeTimeLimit(ArgList &args, VelmoraCliParseResult &result)
{
    for (size_t i = 0; i + 1 < args.size();) {
        if (args[i] != "--timeout-ms") {
            ++i;
            continue;
        }
        std::int64_t timeoutMs = 0;
        if (!parseInt64Option(args[i + 1], timeoutMs, result.errorMessage, "--timeout-ms"))
            return false;
        // The upper bound is the largest 32-bit value, which makes the cast to int below lossless.
        if (timeoutMs < 1 || timeoutMs > std::numeric_limits<std::int32_t>::max())
            return fail(result, "--timeout-ms must be a positive integer within the client limit (1-2147483647)");
        result.timeoutMs = int(timeoutMs);
        // i stays where it is, since the word after the removed pair has moved into its place.
        // With "--timeout-ms 100 system ping --timeout-ms 200" the list ends as "system ping" and
        // the limit as 200.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    }
    return true;
}

} // namespace

VelmoraCliParseResult VelmoraCliArgParser::parse(int argc, const char *const *argv)
{
    VelmoraCliParseResult result;
    ArgList args;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            args.emplace_back(argv[i]);
    }

    // Asked for before anything else is looked at, so a user who is unsure of the rest gets it.
    if (helpAskedFor(args)) {
        result.helpRequested = true;
        return result;
    }
    // Must run before the command is matched: it lets "--timeout-ms 500 system ping" work, where
    // the group would otherwise not be the first word.
    if (!takeTimeLimit(args, result))
        return result;
    if (args.empty()) {
        fail(result, "Missing command (try: system ping)");
        return result;
    }
    const CommandRow *row = nullptr;
    // Two words are needed for args[1] to exist. A lone "system" therefore ends as an unknown
    // command, and only an empty list as a missing one.
    if (args.size() >= 2) {
        for (const CommandRow &candidate : kCommands) {
            if (args[0] == candidate.group && args[1] == candidate.verb) {
                row = &candidate;
                break;
            }
        }
    }
    if (!row) {
        fail(result, "Unknown command");
        return result;
    }
    // Group and verb are removed so that the parsers see options alone and can treat what they do
    // not take as an error.
    args.erase(args.begin(), args.begin() + 2);

    // The parsers' return values are not needed here, as ok and errorMessage in result already
    // carry the outcome.
    switch (row->kind) {
    case CommandKind::NoOptions: finishCommand(args, *row, result, json::object()); break;
    case CommandKind::Target:
    case CommandKind::ParamsGroup: parseTargetCommand(args, *row, result); break;
    case CommandKind::ControlSend: parseControlSend(args, *row, result); break;
    case CommandKind::ConnectionConnect: parseConnectionConnect(args, *row, result); break;
    }
    // A refused command line leaves with a JSON null instead of an envelope.
    if (!result.ok)
        result.requestEnvelope = nullptr;
    return result;
}

// Built once, on the first call, and returned by reference for the rest of the run. The group and
// action lists come from the constants that the error messages use. The ranges for baud rate,
// ports and time limit are typed by hand and must be changed together with the checks in
// parseConnectionConnect and takeTimeLimit.
const std::string &VelmoraCliArgParser::usageText()
{
    static const std::string text =
        std::string("usage: velmora-cli <group> <verb> [options] [--timeout-ms <ms>]\n"
                    "       velmora-cli --help | -h | help\n"
                    "\n"
                    "Sends one request to the Velmora station of this user and prints its reply as one line\n"
                    "of JSON on standard output.\n"
                    "\n"
                    "Commands:\n"
                    "  system ping\n"
                    "  connection status\n"
                    "  connection connect --type serial --port <name> --baudrate <1-10000000>\n"
                    "  connection connect --type udp --send-port <1-65535> --recv-port <1-65535>\n"
                    "                     [--broadcast-addr <address>]\n"
                    "  connection disconnect\n"
                    "  vehicle list\n"
                    "  vehicle resolve-target [<target>]\n"
                    "  vehicle link-stats [<target>]\n"
                    "  telemetry snapshot [<target>]\n"
                    "  alerts active [<target>]\n"
                    "  params read --group <group> [<target>]\n"
                    "  params write --group <group> [<target>]\n"
                    "  control send --action takeoff --alt <0-65535> [--vel <0-255>] [<target>]\n"
                    "  control send --action returnHome --lat <-90..90> --lon <-180..180>\n"
                    "               --alt <-3276.8..3276.7> [<target>]\n"
                    "  control send --action suspend|resume|land [<target>]\n"
                    "\n"
                    "Values:\n"
                    "  <target>   --vehicle-code <code> and/or --vehicle-id <id>; the active vehicle when absent\n"
                    "  <group>    ")
        + kParamsGroups
        + "\n"
          "  <action>   "
        + kControlActions
        + "\n"
          "  --alt      take-off height in metres; return altitude in metres\n"
          "  --vel      take-off speed in metres per second (default 3)\n"
          "  --lat/lon  degrees, with a decimal point\n"
          "\n"
          "Options:\n"
          "  --timeout-ms <1-2147483647>  time limit of the whole exchange (default 3000)\n"
          "  --help, -h                   this text\n"
          "\n"
          "Exit codes:\n"
          "  0  the station answered \"ok\": true\n"
          "  1  the command line is invalid, or the station refused the request\n"
          "  2  no station reachable or free to serve, or no well-formed reply within the time limit\n";
    return text;
}
