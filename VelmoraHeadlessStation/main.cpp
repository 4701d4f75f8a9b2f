// velmora-headless-station: the station's start sequence without the main window. It runs until
// SIGTERM, SIGINT or SIGHUP, or until its standard input closes, and then quits through the same release
// sequence as the GUI program.
//
//   velmora-headless-station --settings-dir /tmp/st/config --backend-url http://127.0.0.1:8080
//       --broker-uri tcp://127.0.0.1:1883
//
// Each option may also come from the environment (VELMORA_SETTINGS_DIR, VELMORA_CACHE_DIR,
// VELMORA_BACKEND_URL, VELMORA_BROKER_URI, VELMORA_MQTT_USER); the MQTT password only comes from
// VELMORA_MQTT_PASSWORD, so it never shows in a process list. Once the station is up, the line
// "velmora-headless-station ready" goes to standard output.

#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"

#include "KovCore/util/KovLogFileSink.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovQtMessageLog.h"

#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct Options
{
    QString settingsDir;
    QString cacheDir;
    QString backendUrl;
    QString brokerUri;
    QString mqttUser;
    QString logFile;
    bool watchStdin = true;
    bool verbose = false;
};

const char *const kUsage =
    "usage: velmora-headless-station [--settings-dir DIR] [--cache-dir DIR] [--backend-url URL]\n"
    "                                [--broker-uri URI] [--mqtt-user NAME] [--log-file FILE]\n"
    "                                [--no-stdin-watch] [--verbose]\n"
    "The MQTT password is read from VELMORA_MQTT_PASSWORD.\n";

QString envOr(const char *name)
{
    return qEnvironmentVariable(name);
}

// Parsed before any Qt object exists: the folders must be in place before Qt and the settings
// read them.
bool parseOptions(int argc, char **argv, Options &options)
{
    options.settingsDir = envOr("VELMORA_SETTINGS_DIR");
    options.cacheDir = envOr("VELMORA_CACHE_DIR");
    options.backendUrl = envOr("VELMORA_BACKEND_URL");
    options.brokerUri = envOr("VELMORA_BROKER_URI");
    options.mqttUser = envOr("VELMORA_MQTT_USER");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](QString &target) {
            if (i + 1 >= argc)
                return false;
            target = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        bool ok = true;
        if (arg == "--settings-dir")
            ok = value(options.settingsDir);
        else if (arg == "--cache-dir")
            ok = value(options.cacheDir);
        else if (arg == "--backend-url")
            ok = value(options.backendUrl);
        else if (arg == "--broker-uri")
            ok = value(options.brokerUri);
        else if (arg == "--mqtt-user")
            ok = value(options.mqttUser);
        else if (arg == "--log-file")
            ok = value(options.logFile);
        else if (arg == "--no-stdin-watch")
            options.watchStdin = false;
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "velmora-headless-station: bad option %s\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    return true;
}

// A log file that cannot be had (a read-only folder, a FIFO or a link at the name) leaves the
// station on standard error alone, which says why; it is no reason not to start.
void setUpLogger(const Options &options)
{
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    QString fileError;
    if (!options.logFile.isEmpty()) {
        if (spdlog::sink_ptr file = KovLogFileSink::create(options.logFile, 0, 0, &fileError))
            sinks.push_back(std::move(file));
    }
    auto logger = std::make_shared<spdlog::logger>("velmora", sinks.begin(), sinks.end());
    logger->set_level(options.verbose ? spdlog::level::debug : spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    KovQtMessageLog::install();
    if (!fileError.isEmpty())
        spdlog::error("<main> log file not opened: {}, error: {}; logging to standard error only",
                      KovLogText::escaped(options.logFile), KovLogText::escaped(fileError));
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;
    if (!options.settingsDir.isEmpty()) {
        if (!QDir().mkpath(options.settingsDir)) {
            std::fprintf(stderr, "velmora-headless-station: cannot create %s\n", qPrintable(options.settingsDir));
            return 1;
        }
        qputenv("XDG_CONFIG_HOME", QDir(options.settingsDir).absolutePath().toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    setUpLogger(options);

    const QString cachePath =
        !options.cacheDir.isEmpty()
            ? QDir(options.cacheDir).absolutePath()
            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/TamrOsk");
    OskStartSequence::prepareSettings(cachePath, QDir::homePath() + QStringLiteral("/Documents/TamrOsk Files"));
    OskStartSequence::ServerValues server{options.backendUrl, options.brokerUri, options.mqttUser, std::nullopt};
    if (qEnvironmentVariableIsSet("VELMORA_MQTT_PASSWORD"))
        server.mqttPassword = qEnvironmentVariable("VELMORA_MQTT_PASSWORD");
    OskStartSequence::storeServerValues(server);

    int rc = 0;
    {
        OskApplication app(argc, argv);
        spdlog::info("<main> run mode: headless");
        if (!app.quitOnSignals({SIGTERM, SIGINT, SIGHUP}))
            return 1;
        app.init();
        std::unique_ptr<QSocketNotifier> stdinNotifier;
        if (options.watchStdin) {
            stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app, [&app, &stdinNotifier] {
                char buffer[256];
                const auto got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
                if (got > 0)
                    return;
                stdinNotifier->setEnabled(false);
                spdlog::info("<main> standard input closed, quitting");
                app.quit();
            });
        }

        OskStartSequence::startController(&app, OskStartSequence::Announce::AtInfo);
        std::fputs("velmora-headless-station ready\n", stdout);
        std::fflush(stdout);
        rc = app.exec();
    }
    spdlog::info("<main> exit, code: {}", rc);
    OskStartSequence::shutdownLogger();
    return rc;
}
