/*
 * Drives the command-line parser with fixed argument vectors and compares what comes back: the
 * error text, the ok flag, the time limit, the help flag and the request as JSON. The table tests
 * come in pairs: a _data slot declares columns and fills rows, and Qt Test runs the slot of the
 * same name once per row. A row's words become UTF-8 bytes, then an Argv that lends the parser
 * plain C pointers, so it has to outlive the call. The locale, raw-byte and usage checks stand
 * outside the tables, and the slots need no particular order among themselves.
 */
#include "VelmoraCli/VelmoraCliArgParser.h"

#include <QStringList>
#include <QtTest>

#include <clocale>
#include <vector>

namespace {

// The argument vector as the process would get it, program name first.
struct Argv
{
    // The pointers are taken from the member list and not from the parameter, so they stay good
    // after a temporary list passed in here is gone.
    explicit Argv(const QList<QByteArray> &words) : m_words(words)
    {
        // Entry 0 is the program name, so the count is one more than the words: {"system", "ping"}
        // gives 3 and an empty list gives 1. The literal has static storage and needs no owner.
        m_argv.push_back("velmora-cli");
        // An empty word stays in the vector as a pointer to an empty C string. The rows with an
        // empty option value depend on that. A zero byte inside a word would end it early for a
        // reader of C strings.
        for (const QByteArray &word : m_words)
            m_argv.push_back(word.constData());
    }
    int argc() const { return int(m_argv.size()); }
    // Unlike the vector main() gets, this one has no closing null pointer, so argc() is the only
    // bound a reader may use.
    const char *const *argv() const { return m_argv.data(); }

    // Owns the bytes that m_argv points into. Changing or clearing this list after construction
    // could leave those pointers dangling.
    QList<QByteArray> m_words;
    std::vector<const char *> m_argv;
};

// UTF-8 is the encoding the request rows expect back: the three characters 无人机 become nine bytes
// and must show up unescaped in the JSON text.
QList<QByteArray> toBytes(const QStringList &words)
{
    QList<QByteArray> bytes;
    for (const QString &word : words)
        bytes.append(word.toUtf8());
    return bytes;
}

// dump() without an indent gives the compact form, and nlohmann::json keeps object keys sorted.
// The expected texts therefore list keys alphabetically, whatever order the options were typed in.
// It throws on strings that are not valid UTF-8, so it does not suit the raw-byte test.
QByteArray dumped(const nlohmann::json &value)
{
    return QByteArray::fromStdString(value.dump());
}

} // namespace

// Qt Test finds the tests and their tables through these private slots, pairing them by name. The
// class has no members, so nothing carries over from one slot to the next except the process
// locale, which the locale test puts back itself.
class TestVelmoraCliArgParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void numbersIgnoreTheUserLocale();
    void argumentsAreTakenByteForByte();
    void helpIsAskedFor_data();
    void helpIsAskedFor();
    void usageNamesEveryCommand();
};

// The two lambdas stream their values in the order of these columns and with exactly these types,
// while parse() fetches them by name. A new column needs a change in all three places.
void TestVelmoraCliArgParser::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request"); // the envelope in compact form; empty when the parse fails
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("timeoutMs");

    // The message column stays empty, which parse() reads as "must succeed". The default of 3000
    // is the time limit expected when the arguments name none.
    const auto ok = [](const char *name, const QStringList &args, const char *request, int timeoutMs = 3000) {
        QTest::newRow(name) << args << QByteArray(request) << QByteArray() << timeoutMs;
    };
    // The request column stays empty here. The time limit is compared on failures too, so a row
    // that gives a valid one before failing has to state it.
    const auto bad = [](const char *name, const QStringList &args, const char *message, int timeoutMs = 3000) {
        QTest::newRow(name) << args << QByteArray() << QByteArray(message) << timeoutMs;
    };
    // Shared beginnings that rows extend with +, which makes a new list and leaves these as they
    // are. The return-home one leaves out its three numbers, and the serial one lacks just its
    // baud rate.
    const QStringList returnHome{"control", "send", "--action", "returnHome"};
    const QStringList udp{"connection", "connect", "--type", "udp"};
    const QStringList serial{"connection", "connect", "--type", "serial", "--port", "COM3"};

    // Commands without options and the time limit wherever it stands.
    ok("system ping", {"system", "ping"}, R"({"apiVersion":"1","method":"system.ping","params":{}})");
    ok("connection status", {"connection", "status"}, R"({"apiVersion":"1","method":"connection.status","params":{}})");
    ok("connection disconnect", {"connection", "disconnect"},
       R"({"apiVersion":"1","method":"connection.disconnect","params":{}})");
    ok("time limit after", {"vehicle", "list", "--timeout-ms", "5000"},
       R"({"apiVersion":"1","method":"vehicle.list","params":{}})", 5000);
    ok("time limit before", {"--timeout-ms", "5000", "vehicle", "list"},
       R"({"apiVersion":"1","method":"vehicle.list","params":{}})", 5000);
    ok("time limit between the words", {"vehicle", "--timeout-ms", "5000", "list"},
       R"({"apiVersion":"1","method":"vehicle.list","params":{}})", 5000);
    // A repeated time limit is accepted and the later value counts, here 200. Repeating
    // --vehicle-code or --vehicle-id is an error instead, as the duplicate rows below show.
    ok("last time limit wins", {"--timeout-ms", "100", "system", "ping", "--timeout-ms", "200"},
       R"({"apiVersion":"1","method":"system.ping","params":{}})", 200);
    // 2147483647 is the largest 32-bit signed value, and so also the largest the int column can
    // hold. One more is refused further down.
    ok("time limit at its top", {"system", "ping", "--timeout-ms", "2147483647"},
       R"({"apiVersion":"1","method":"system.ping","params":{}})", 2147483647);
    ok("time limit of 1 ms", {"system", "ping", "--timeout-ms", "1"},
       R"({"apiVersion":"1","method":"system.ping","params":{}})", 1);
    bad("no arguments", {}, "Missing command (try: system ping)");
    // With the option and its value taken out no word is left, so this counts as a missing command
    // and not an unknown one. The 5000 is still reported.
    bad("time limit alone", {"--timeout-ms", "5000"}, "Missing command (try: system ping)", 5000);
    bad("unknown word", {"frobnicate"}, "Unknown command");
    bad("unknown verb", {"vehicle", "frobnicate"}, "Unknown command");
    bad("group alone", {"system"}, "Unknown command");
    bad("words are case-sensitive", {"System", "ping"}, "Unknown command");
    bad("failure keeps the time limit", {"--timeout-ms", "500", "frobnicate"}, "Unknown command", 500);
    // Both the word and the time limit are wrong here. The time limit has to be the one reported,
    // which fixes the order of the two checks.
    bad("time limit checked before the words", {"frobnicate", "--timeout-ms", "abc"},
        "--timeout-ms must be a base-10 integer with no extra characters");
    bad("left-over word", {"vehicle", "list", "extra"}, "Unexpected arguments for vehicle list");
    bad("left-over on status", {"connection", "status", "x"}, "Unexpected arguments for connection status");
    bad("left-over on disconnect", {"connection", "disconnect", "x"}, "Unexpected arguments for connection disconnect");
    // An option that is the last word has no value to take, so it is left over like any stray
    // word. An empty string after it is a value, and gets its own message below.
    bad("time limit without value", {"system", "ping", "--timeout-ms"}, "Unexpected arguments for system ping");
    bad("no equals form", {"system", "ping", "--timeout-ms=5000"}, "Unexpected arguments for system ping");
    bad("double hyphen is a word", {"system", "ping", "--"}, "Unexpected arguments for system ping");
    bad("empty time limit", {"system", "ping", "--timeout-ms", ""}, "--timeout-ms value must not be empty");
    bad("time limit not a number", {"system", "ping", "--timeout-ms", "abc"},
        "--timeout-ms must be a base-10 integer with no extra characters");
    // Two messages tell bad integers apart. "3000ms" starts with a number and then stops at "m",
    // so its tail is blamed; "abc" has no number at its start, so the base-10 message applies.
    bad("time limit with unit", {"system", "ping", "--timeout-ms", "3000ms"},
        "--timeout-ms must be an integer with no trailing or invalid characters");
    bad("time limit zero", {"system", "ping", "--timeout-ms", "0"},
        "--timeout-ms must be a positive integer within the client limit (1-2147483647)");
    bad("time limit negative", {"system", "ping", "--timeout-ms", "-1"},
        "--timeout-ms must be a positive integer within the client limit (1-2147483647)");
    // 2147483648 is a well-formed integer that fits 64 bits, so it fails on the range. The next
    // row's twenty digits do not fit 64 bits and fail earlier, as no readable number.
    bad("time limit above int32", {"system", "ping", "--timeout-ms", "2147483648"},
        "--timeout-ms must be a positive integer within the client limit (1-2147483647)");
    bad("time limit beyond int64", {"system", "ping", "--timeout-ms", "99999999999999999999"},
        "--timeout-ms must be a base-10 integer with no extra characters");

    // Target options.
    ok("snapshot without target", {"telemetry", "snapshot"},
       R"({"apiVersion":"1","method":"telemetry.snapshot","params":{}})");
    ok("code and id", {"vehicle", "resolve-target", "--vehicle-code", "V1", "--vehicle-id", "42"},
       R"({"apiVersion":"1","method":"vehicle.resolveTarget","params":{"vehicleCode":"V1","vehicleId":42}})");
    // The same request as the row above with the options swapped: the order on the command line
    // must not show in the result.
    ok("id and code", {"vehicle", "resolve-target", "--vehicle-id", "42", "--vehicle-code", "V1"},
       R"({"apiVersion":"1","method":"vehicle.resolveTarget","params":{"vehicleCode":"V1","vehicleId":42}})");
    // The id may span the whole signed 64-bit range, with no narrower limit expected from the
    // client. One below this value is refused in a later row.
    ok("smallest 64-bit id", {"vehicle", "link-stats", "--vehicle-id", "-9223372036854775808"},
       R"({"apiVersion":"1","method":"vehicle.linkStats","params":{"vehicleId":-9223372036854775808}})");
    ok("largest 64-bit id", {"alerts", "active", "--vehicle-id", "9223372036854775807"},
       R"({"apiVersion":"1","method":"alerts.active","params":{"vehicleId":9223372036854775807}})");
    // The zeros must go, since a JSON number cannot have leading ones: "-007" is sent as -7.
    ok("leading zeros and minus zero", {"alerts", "active", "--vehicle-id", "-007"},
       R"({"apiVersion":"1","method":"alerts.active","params":{"vehicleId":-7}})");
    // The spaces around the code are part of the value and are sent along. Only a code made of
    // nothing but spaces is refused, so the blank check must not trim what is passed on.
    ok("code kept as typed", {"telemetry", "snapshot", "--vehicle-code", " 无人机 "},
       R"({"apiVersion":"1","method":"telemetry.snapshot","params":{"vehicleCode":" 无人机 "}})");
    ok("params read", {"params", "read", "--group", "basic"},
       R"({"apiVersion":"1","method":"params.read","params":{"group":"basic"}})");
    ok("params read with id", {"params", "read", "--vehicle-id", "3", "--group", "basic"},
       R"({"apiVersion":"1","method":"params.read","params":{"group":"basic","vehicleId":3}})");
    ok("params write with code", {"params", "write", "--group", "basic", "--vehicle-code", "UAV-02"},
       R"({"apiVersion":"1","method":"params.write","params":{"group":"basic","vehicleCode":"UAV-02"}})");
    // The client does not compare the group with the accepted names: a capital letter and a
    // trailing space go through. The names in the error text below are only a hint for someone who
    // gave no group.
    ok("group as typed", {"params", "read", "--group", "Basic "},
       R"({"apiVersion":"1","method":"params.read","params":{"group":"Basic "}})");
    bad("params read without group", {"params", "read", "--vehicle-id", "3"},
        "params read requires --group <group> (accepted: basic, stab, pos, res, fixedStab, fixedPos)");
    // A group of only white space counts as not given, so the message is the one for a missing
    // option. A blank vehicle code gets a "must not be empty" message instead.
    bad("params write blank group", {"params", "write", "--group", " \t"},
        "params write requires --group <group> (accepted: basic, stab, pos, res, fixedStab, fixedPos)");
    bad("params read left-over", {"params", "read", "--group", "basic", "x"}, "Unexpected arguments for params read");
    bad("duplicate code params read", {"params", "read", "--group", "b", "--vehicle-code", "A", "--vehicle-code", "B"},
        "params read: duplicate --vehicle-code");
    bad("duplicate code resolve-target", {"vehicle", "resolve-target", "--vehicle-code", "A", "--vehicle-code", "B"},
        "vehicle resolve-target: duplicate --vehicle-code");
    bad("duplicate code alerts", {"alerts", "active", "--vehicle-code", "A", "--vehicle-code", "B"},
        "alerts active: duplicate --vehicle-code");
    bad("duplicate code link-stats", {"vehicle", "link-stats", "--vehicle-code", "A", "--vehicle-code", "B"},
        "vehicle link-stats: duplicate --vehicle-code");
    bad("duplicate code snapshot", {"telemetry", "snapshot", "--vehicle-code", "A", "--vehicle-code", "B"},
        "telemetry snapshot: duplicate --vehicle-code");
    bad("duplicate id params write", {"params", "write", "--group", "b", "--vehicle-id", "1", "--vehicle-id", "2"},
        "params write: duplicate --vehicle-id");
    bad("duplicate id resolve-target", {"vehicle", "resolve-target", "--vehicle-id", "1", "--vehicle-id", "2"},
        "vehicle resolve-target: duplicate --vehicle-id");
    bad("empty code", {"telemetry", "snapshot", "--vehicle-code", ""}, "--vehicle-code value must not be empty");
    bad("spaces-only code", {"telemetry", "snapshot", "--vehicle-code", "  "},
        "--vehicle-code value must not be empty");
    // The second code is both a repeat and blank. The blank value must be reported first.
    bad("blank before duplicate", {"alerts", "active", "--vehicle-code", "A", "--vehicle-code", " "},
        "--vehicle-code value must not be empty");
    bad("code as last word", {"telemetry", "snapshot", "--vehicle-code"},
        "Unexpected arguments for telemetry snapshot");
    bad("left-over word with target", {"vehicle", "link-stats", "x", "--vehicle-id", "1"},
        "Unexpected arguments for vehicle link-stats");
    bad("id empty", {"telemetry", "snapshot", "--vehicle-id", ""}, "--vehicle-id value must not be empty");
    // Only a zero-length id counts as empty. One space is a value that holds no number, unlike a
    // vehicle code, where spaces alone are treated as empty.
    bad("id single space", {"telemetry", "snapshot", "--vehicle-id", " "},
        "--vehicle-id must be a base-10 integer with no extra characters");
    bad("id leading letter", {"telemetry", "snapshot", "--vehicle-id", "x12"},
        "--vehicle-id must be a base-10 integer with no extra characters");
    // strtoll would accept a leading plus sign, so this row fails if the integer reader is
    // replaced by a bare call to it.
    bad("id plus sign", {"telemetry", "snapshot", "--vehicle-id", "+5"},
        "--vehicle-id must be a base-10 integer with no extra characters");
    bad("id minus alone", {"telemetry", "snapshot", "--vehicle-id", "-"},
        "--vehicle-id must be a base-10 integer with no extra characters");
    bad("id overflows", {"telemetry", "snapshot", "--vehicle-id", "99999999999999999999"},
        "--vehicle-id must be a base-10 integer with no extra characters");
    bad("id one below int64", {"telemetry", "snapshot", "--vehicle-id", "-9223372036854775809"},
        "--vehicle-id must be a base-10 integer with no extra characters");
    bad("id trailing letter", {"telemetry", "snapshot", "--vehicle-id", "12x"},
        "--vehicle-id must be an integer with no trailing or invalid characters");
    bad("id decimal", {"telemetry", "snapshot", "--vehicle-id", "1.5"},
        "--vehicle-id must be an integer with no trailing or invalid characters");
    // Read in base 10, "0x10" is a 0 followed by "x10", hence the message about trailing
    // characters. Base detection would turn it into 16.
    bad("id hex", {"telemetry", "snapshot", "--vehicle-id", "0x10"},
        "--vehicle-id must be an integer with no trailing or invalid characters");
    bad("id inner space", {"telemetry", "snapshot", "--vehicle-id", "1 2"},
        "--vehicle-id must be an integer with no trailing or invalid characters");

    // control send
    ok("takeoff", {"control", "send", "--action", "takeoff", "--alt", "50", "--vel", "5"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"takeoff","alt":50,"vel":5}})");
    ok("takeoff with code", {"control", "send", "--vehicle-code", "UAV-01", "--action", "takeoff", "--alt", "50"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"takeoff","alt":50,"vehicleCode":"UAV-01"}})");
    ok("land", {"control", "send", "--action", "land"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"land"}})");
    // An action the client has no options for is sent exactly as typed, capital letter included,
    // together with the target.
    ok("other action passes unchecked", {"control", "send", "--action", "Suspend", "--vehicle-id", "4"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"Suspend","vehicleId":4}})");
    // These three values are floating point, so "50" appears as 50.0 in the text. The takeoff
    // altitude is an integer and appears as 50, and the text comparison catches a mix-up of the
    // two.
    ok("return home", returnHome + QStringList{"--lat", "30.5", "--lon", "120.25", "--alt", "50"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"returnHome","alt":50.0,"lat":30.5,"lon":120.25}})");
    // The forms of strtod are allowed: -1.5e1 is -15, and the hexadecimal 0x1p-2 is 1 times 2 to
    // the power -2, or 0.25. A leading space is accepted, while a trailing one is refused further
    // down.
    ok("return home number forms", returnHome + QStringList{"--alt", "-1.5e1", "--lon", "0x1p-2", "--lat", " 30.5"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"returnHome","alt":-15.0,"lat":30.5,"lon":0.25}})");
    // JSON has no notation for NaN or infinity, so dump() writes null for them. The keys are still
    // there, and the command counts as parsed.
    ok("non-finite numbers pass", returnHome + QStringList{"--lat", "nan", "--lon", "-Infinity", "--alt", "INF"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"returnHome","alt":null,"lat":null,"lon":null}})");
    // The motor check is no flight command: the client knows no option of it, the station no action.
    bad("motor check throttle is no option", {"control", "send", "--action", "idleMotorStart", "--percent", "12"},
        "Unexpected arguments for control send");
    ok("help word as the vehicle code", {"control", "send", "--action", "land", "--vehicle-code", "-h"},
       R"({"apiVersion":"1","method":"control.command","params":{"action":"land","vehicleCode":"-h"}})");
    ok("help option as the group", {"params", "read", "--group", "--help"},
       R"({"apiVersion":"1","method":"params.read","params":{"group":"--help"}})");
    bad("help word as the time limit", {"system", "ping", "--timeout-ms", "-h"},
        "--timeout-ms must be a base-10 integer with no extra characters");
    bad("takeoff without alt", {"control", "send", "--action", "takeoff"}, "takeoff requires --alt <meters>");
    bad("takeoff blank alt", {"control", "send", "--action", "takeoff", "--alt", " "},
        "takeoff requires --alt <meters>");
    bad("takeoff alt word", {"control", "send", "--action", "takeoff", "--alt", "high"},
        "--alt must be a base-10 integer with no extra characters");
    bad("takeoff alt decimal", {"control", "send", "--action", "takeoff", "--alt", "50.5"},
        "--alt must be an integer with no trailing or invalid characters");
    bad("takeoff alt unit", {"control", "send", "--action", "takeoff", "--alt", "50m"},
        "--alt must be an integer with no trailing or invalid characters");
    // --vel may be left out, but once given it needs a value. An empty --alt is reported as
    // missing instead, because takeoff requires that one.
    bad("takeoff empty vel", {"control", "send", "--action", "takeoff", "--alt", "5", "--vel", ""},
        "--vel value must not be empty");
    // Options are taken per action. Land takes no altitude, so both "--alt" and "5" remain as
    // left-over words.
    bad("land takes no alt", {"control", "send", "--action", "land", "--alt", "5"},
        "Unexpected arguments for control send");
    bad("no action", {"control", "send", "--vehicle-id", "3"},
        "control send requires --action <action> (accepted: takeoff, returnHome, suspend, resume, land)");
    bad("blank action", {"control", "send", "--action", ""},
        "control send requires --action <action> (accepted: takeoff, returnHome, suspend, resume, land)");
    // This command also lacks the --alt that takeoff needs. The id error must come first, so the
    // target is read before the options of the action.
    bad("id checked before the action's options", {"control", "send", "--action", "takeoff", "--vehicle-id", "x"},
        "--vehicle-id must be a base-10 integer with no extra characters");
    bad("duplicate id control send", {"control", "send", "--action", "land", "--vehicle-id", "1", "--vehicle-id", "2"},
        "control send: duplicate --vehicle-id");
    bad("duplicate code control send",
        {"control", "send", "--action", "land", "--vehicle-code", "A", "--vehicle-code", "B"},
        "control send: duplicate --vehicle-code");
    bad("blank code control send", {"control", "send", "--action", "land", "--vehicle-code", ""},
        "--vehicle-code value must not be empty");
    bad("return home without lon", returnHome + QStringList{"--lat", "30.5", "--alt", "50"},
        "returnHome requires --lat <deg> --lon <deg> --alt <meters>");
    bad("return home blank alt", returnHome + QStringList{"--lat", "30.5", "--lon", "1", "--alt", ""},
        "returnHome requires --lat <deg> --lon <deg> --alt <meters>");
    bad("return home trailing space", returnHome + QStringList{"--lat", "30.5 ", "--lon", "1", "--alt", "2"},
        "--lat must be a number with no trailing or invalid characters");
    // 1e999 is beyond the largest double, about 1.8e308, and gets a range message of its own. An
    // infinity spelled out as a word passes, as the row above with "INF" shows.
    bad("return home lat too large", returnHome + QStringList{"--lat", "1e999", "--lon", "1", "--alt", "2"},
        "--lat is out of range");
    bad("return home lon not a number", returnHome + QStringList{"--lat", "1", "--lon", "east", "--alt", "2"},
        "--lon must be a number with no trailing or invalid characters");
    bad("return home alt with comma", returnHome + QStringList{"--lat", "1", "--lon", "2", "--alt", "50,5"},
        "--alt must be a number with no trailing or invalid characters");

    // connection connect
    ok("serial", serial + QStringList{"--baudrate", "115200"},
       R"({"apiVersion":"1","method":"connection.connect","params":{"baudrate":115200,"port":"COM3","type":"serial"}})");
    ok("lowest baud rate", serial + QStringList{"--baudrate", "1"},
       R"({"apiVersion":"1","method":"connection.connect","params":{"baudrate":1,"port":"COM3","type":"serial"}})");
    ok("highest baud rate", serial + QStringList{"--baudrate", "10000000"},
       R"({"apiVersion":"1","method":"connection.connect","params":{"baudrate":10000000,"port":"COM3","type":"serial"}})");
    ok("udp", udp + QStringList{"--send-port", "14550", "--recv-port", "14551"},
       R"({"apiVersion":"1","method":"connection.connect","params":{"recvPort":14551,"sendPort":14550,"type":"udp"}})");
    ok("udp port bounds",
       udp + QStringList{"--send-port", "1", "--recv-port", "65535", "--broadcast-addr", "10.0.0.255"},
       R"({"apiVersion":"1","method":"connection.connect","params":{"broadcastAddr":"10.0.0.255","recvPort":65535,"sendPort":1,"type":"udp"}})");
    // A blank broadcast address is treated as not given, and the key is left out of the request.
    // This differs from --vel, where an empty value is an error.
    ok("blank broadcast address dropped",
       udp + QStringList{"--send-port", "1", "--recv-port", "2", "--broadcast-addr", " "},
       R"({"apiVersion":"1","method":"connection.connect","params":{"recvPort":2,"sendPort":1,"type":"udp"}})");
    bad("connect without type", {"connection", "connect"}, "connection connect requires --type <serial|udp>");
    bad("unknown type", {"connection", "connect", "--type", "bluetooth"}, R"(--type must be "serial" or "udp")");
    bad("type is case-sensitive", {"connection", "connect", "--type", "Serial"}, R"(--type must be "serial" or "udp")");
    bad("serial without port", {"connection", "connect", "--type", "serial", "--baudrate", "9600"},
        "connection connect --type serial requires --port <name>");
    bad("serial without baud rate", serial, "connection connect --type serial requires --baudrate <integer>");
    bad("baud rate word", serial + QStringList{"--baudrate", "fast"},
        "--baudrate must be a base-10 integer with no extra characters");
    bad("baud rate decimal", serial + QStringList{"--baudrate", "115200.0"},
        "--baudrate must be an integer with no trailing or invalid characters");
    bad("baud rate zero", serial + QStringList{"--baudrate", "0"},
        "--baudrate must be a positive integer (1-10000000)");
    bad("baud rate negative", serial + QStringList{"--baudrate", "-115200"},
        "--baudrate must be a positive integer (1-10000000)");
    bad("baud rate too high", serial + QStringList{"--baudrate", "10000001"},
        "--baudrate must be a positive integer (1-10000000)");
    bad("serial left-over", serial + QStringList{"--baudrate", "9600", "--parity"},
        "Unexpected arguments for connection connect");
    bad("udp without send port", udp + QStringList{"--recv-port", "2"},
        "connection connect --type udp requires --send-port <integer>");
    // Two things are wrong: the send port is no number and the receive port is missing. Both ports
    // must be present before either value is read, so the missing one is reported.
    bad("udp presence before values", udp + QStringList{"--send-port", "abc"},
        "connection connect --type udp requires --recv-port <integer>");
    bad("udp send port word", udp + QStringList{"--send-port", "abc", "--recv-port", "2"},
        "--send-port must be a base-10 integer with no extra characters");
    bad("udp send port zero", udp + QStringList{"--send-port", "0", "--recv-port", "2"},
        "--send-port must be in range 1-65535");
    bad("udp send port too high", udp + QStringList{"--send-port", "65536", "--recv-port", "2"},
        "--send-port must be in range 1-65535");
    bad("udp recv port negative", udp + QStringList{"--send-port", "1", "--recv-port", "-1"},
        "--recv-port must be in range 1-65535");
    bad("udp left-over", udp + QStringList{"--send-port", "1", "--recv-port", "2", "x"},
        "Unexpected arguments for connection connect");
}

// The error text is compared first, because a failed QCOMPARE leaves the function and the text
// says most about what went wrong.
void TestVelmoraCliArgParser::parse()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, message);
    QFETCH(int, timeoutMs);

    const Argv argv(toBytes(args));
    const VelmoraCliParseResult result = VelmoraCliArgParser::parse(argv.argc(), argv.argv());

    QCOMPARE(QByteArray::fromStdString(result.errorMessage), message);
    // The table has no column for success: a row without a message must parse and a row with one
    // must not.
    QCOMPARE(result.ok, message.isEmpty());
    QCOMPARE(result.timeoutMs, timeoutMs);
    // After a failure the envelope must be a JSON null, not an empty object or a half-filled
    // request, so that nothing is left that could be sent.
    if (result.ok)
        QCOMPARE(dumped(result.requestEnvelope), request);
    else
        QVERIFY(result.requestEnvelope.is_null());
}

void TestVelmoraCliArgParser::numbersIgnoreTheUserLocale()
{
    // With a null name setlocale only reports the current locale. Its string may be overwritten by
    // a later call, so it is copied before the switch.
    const char *previous = std::setlocale(LC_ALL, nullptr);
    const std::string restore = previous ? previous : "C";
    // A failed setlocale returns null and changes nothing, so the skip has no locale to put back.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        QSKIP("locale de_DE.UTF-8 is not installed (scripts/deps.sh generates it)");

    const Argv argv({"control", "send", "--action", "returnHome", "--lat", "30.5", "--lon", "120,25", "--alt", "5"});
    const VelmoraCliParseResult result = VelmoraCliArgParser::parse(argv.argc(), argv.argv());
    // The locale goes back before any comparison, since a failing QCOMPARE returns at once and
    // would leave the German locale on for the slots after it.
    std::setlocale(LC_ALL, restore.c_str());

    // Under this locale strtod alone would read "120,25" and stop at "30.5"'s point.
    QCOMPARE(QByteArray::fromStdString(result.errorMessage),
             QByteArray("--lon must be a number with no trailing or invalid characters"));
    // The other half of the check: numbers written with a point must still be read to their end
    // under the German locale. 30.5 and 120.25 are exact in binary, so they can be compared for
    // equality.
    const Argv good({"control", "send", "--action", "returnHome", "--lat", "30.5", "--lon", "120.25", "--alt", "5"});
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const VelmoraCliParseResult parsed = VelmoraCliArgParser::parse(good.argc(), good.argv());
    std::setlocale(LC_ALL, restore.c_str());
    QVERIFY(parsed.ok);
    QCOMPARE(parsed.requestEnvelope["params"]["lat"].get<double>(), 30.5);
    QCOMPARE(parsed.requestEnvelope["params"]["lon"].get<double>(), 120.25);
}

void TestVelmoraCliArgParser::argumentsAreTakenByteForByte()
{
    // Bytes that are no UTF-8 reach the request unchanged; a null entry is skipped.
    const char *argv[] = {"velmora-cli", "telemetry", nullptr, "snapshot", "--vehicle-code", "V\xff\xfe"};
    // The vector is written by hand because the usual helpers can hold neither a null entry nor
    // these bytes. The 6 counts the null entry too, so the parser has to step over it to join
    // "telemetry" and "snapshot".
    const VelmoraCliParseResult result = VelmoraCliArgParser::parse(6, argv);
    QVERIFY(result.ok);
    // The value is read directly and not through dump(), which would throw on bytes that are not
    // UTF-8.
    QCOMPARE(result.requestEnvelope["params"]["vehicleCode"].get<std::string>(), std::string("V\xff\xfe"));
}

void TestVelmoraCliArgParser::helpIsAskedFor_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");

    QTest::newRow("--help") << QStringList{"--help"} << true;
    QTest::newRow("-h") << QStringList{"-h"} << true;
    QTest::newRow("help") << QStringList{"help"} << true;
    QTest::newRow("after a command") << QStringList{"connection", "connect", "--help"} << true;
    // A time limit of 0 is an error elsewhere, but a request for help takes precedence over it.
    QTest::newRow("before a bad time limit") << QStringList{"--timeout-ms", "0", "-h"} << true;
    QTest::newRow("help is a word only first") << QStringList{"params", "read", "--group", "help"} << false;
    QTest::newRow("-h as the value of an option")
        << QStringList{"control", "send", "--action", "land", "--vehicle-code", "-h"} << false;
    // vehicle list has no --vehicle-id option, yet the word after it still counts as its value.
    // The help check goes by the option's name and not by the command.
    QTest::newRow("--help as the value of an option")
        << QStringList{"vehicle", "list", "--vehicle-id", "--help"} << false;
    QTest::newRow("lone after an option's value")
        << QStringList{"control", "send", "--vehicle-code", "-h", "--action", "land", "--help"} << true;
    // "--help" is used up as the value of the time limit, so it is the "-h" after it, standing
    // alone, that asks for help.
    QTest::newRow("lone after a help-like value") << QStringList{"--timeout-ms", "--help", "-h"} << true;
    QTest::newRow("case matters") << QStringList{"Help"} << false;
    QTest::newRow("a command") << QStringList{"system", "ping"} << false;
}

void TestVelmoraCliArgParser::helpIsAskedFor()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);

    const Argv argv(toBytes(args));
    const VelmoraCliParseResult result = VelmoraCliArgParser::parse(argv.argc(), argv.argv());
    QCOMPARE(result.helpRequested, help);
    // Help is a third outcome: not ok, but with no error text and no request. A caller has to look
    // at helpRequested before treating a false ok as a failure. Rows without help check only the
    // flag, as they mix valid and invalid commands.
    if (help) {
        QVERIFY(!result.ok);
        QVERIFY(result.errorMessage.empty());
        QVERIFY(result.requestEnvelope.is_null());
    }
}

// Looks for fixed pieces of the usage text, so a command or option renamed there has to be changed
// in this list as well.
void TestVelmoraCliArgParser::usageNamesEveryCommand()
{
    const QString usage = QString::fromStdString(VelmoraCliArgParser::usageText());
    // Every command the parser takes, every value the station accepts, and the three exit codes.
    const QStringList expected{"system ping",
                               "connection status",
                               "connection connect --type serial",
                               "connection connect --type udp",
                               "connection disconnect",
                               "vehicle list",
                               "vehicle resolve-target",
                               "vehicle link-stats",
                               "telemetry snapshot",
                               "alerts active",
                               "params read --group",
                               "params write --group",
                               "--action takeoff",
                               "--action returnHome",
                               "suspend|resume|land",
                               "--vehicle-code",
                               "--vehicle-id",
                               "--broadcast-addr",
                               "--vel",
                               "--timeout-ms",
                               "basic, stab, pos, res, fixedStab, fixedPos",
                               "  0  ",
                               "  1  ",
                               "  2  "};
    for (const QString &text : expected)
        QVERIFY2(usage.contains(text), qPrintable(text));
    // Nor any the station does not take.
    for (const char *text : {"idleMotor", "--percent"})
        QVERIFY2(!usage.contains(text), qPrintable(text));
    // The text ends with a line feed, so the last piece of the split is empty and passes. The
    // limit of 100 counts UTF-16 units, which equals characters for plain ASCII text.
    for (const QString &line : usage.split('\n'))
        QVERIFY2(line.size() <= 100, qPrintable(line));
    QVERIFY(usage.endsWith('\n'));
}

// Generates a main() with a QCoreApplication, so the test needs no display. The class is declared
// in a source file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestVelmoraCliArgParser)
#include "tst_velmoracliargparser.moc"
