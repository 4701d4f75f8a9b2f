#include "VelmoraCli/VelmoraCliArgParser.h"
#include "VelmoraCli/VelmoraCliIpcClient.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Scripts read standard output only; a library warning on standard error would be noise they
// cannot parse.
void dropQtMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(dropQtMessage);
    // The command line is parsed byte for byte as the process received it, before the
    // application object can take any argument it knows for itself.
    const std::vector<const char *> args(argv, argv + argc);

    const VelmoraCliParseResult parsed = VelmoraCliArgParser::parse(int(args.size()), args.data());
    if (parsed.helpRequested) {
        const std::string &usage = VelmoraCliArgParser::usageText();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        std::fflush(stdout);
        return VelmoraCliExit::Ok;
    }

    VelmoraCliOutcome outcome;
    {
        int appArgc = argc;
        QCoreApplication app(appArgc, argv);
        outcome = runCliRequest(parsed);
        const std::string line = formatCliReplyLine(outcome.reply);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    return outcome.exitCode;
}
