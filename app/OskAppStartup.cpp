#include "app/OskAppStartup.h"

#include "app/OskMainWindow.h"
#include "app/OskStyleConfig.h"

#include "KovCore/util/KovLogFileSink.h"
#include "KovCore/util/KovQtMessageLog.h"
#include "KovWidgets/KovWidgets.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <clocale>
#include <csignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMap>
#include <QRegularExpression>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <spdlog/async.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace {

constexpr size_t kLogQueueSize = 8192;
constexpr size_t kLogFileMaxBytes = 0xA00000;
constexpr size_t kLogFileMaxFiles = 5;

void setUpLogger(const QString &logFilePath)
{
    try {
        spdlog::init_thread_pool(kLogQueueSize, 1);
        auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
        consoleSink->set_level(spdlog::level::debug);
        // Only a regular file or a new one: a FIFO at the name would block the start in its open.
        QString fileError;
        const std::shared_ptr<spdlog::sinks::sink> fileSink =
            KovLogFileSink::create(logFilePath, kLogFileMaxBytes, kLogFileMaxFiles, &fileError);
        if (!fileSink)
            spdlog::throw_spdlog_ex("log file " + logFilePath.toStdString()
                                    + " not opened: " + fileError.toStdString());
        fileSink->set_level(spdlog::level::debug);
        std::vector<spdlog::sink_ptr> sinks{consoleSink, fileSink};
        auto logger = std::make_shared<spdlog::async_logger>(
            "app_logger", sinks.begin(), sinks.end(), spdlog::thread_pool(), spdlog::async_overflow_policy::block);
        logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%t] %v", spdlog::pattern_time_type::local);
        logger->set_level(spdlog::level::debug);
        spdlog::set_default_logger(logger);
        spdlog::flush_on(spdlog::level::info);
        spdlog::info("spdlog initialized successfully");
        spdlog::debug("spdlog log path: {}", logFilePath.toStdString());
    } catch (const spdlog::spdlog_ex &ex) {
        spdlog::error("spdlog initialization failed: {}", ex.what());
    }
}

// Runs are told apart by the start time in their file names, which also orders them; files of
// other names are not the station's and stay.
void removeOldLogFiles(const QString &logPath, const QString &currentLogFile)
{
    static const QRegularExpression runFile(QStringLiteral("^spdlog_TamrOsk_(\\d{14})(\\.\\d+)?\\.log$"));
    QMap<QString, QStringList> filesByRun;
    const QDir dir(logPath);
    const QStringList names = dir.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = runFile.match(name);
        if (match.hasMatch())
            filesByRun[match.captured(1)].append(name);
    }
    // This run's file stays whatever its stamp (a clock set back).
    const QRegularExpressionMatch current = runFile.match(QFileInfo(currentLogFile).fileName());
    if (current.hasMatch())
        filesByRun.remove(current.captured(1));
    int removed = 0;
    int failed = 0;
    const int runsToRemove = int(filesByRun.size()) - (kOskLogRunsKept - 1);
    auto run = filesByRun.cbegin();
    for (int i = 0; i < runsToRemove; ++i, ++run) {
        for (const QString &name : run.value()) {
            if (QFile::remove(dir.filePath(name)))
                ++removed;
            else
                ++failed;
        }
    }
    if (removed > 0 || failed > 0)
        spdlog::info("<main> removed {} log files of older runs ({} could not be removed), the newest {} runs are kept",
                     removed, failed, kOskLogRunsKept);
}

// The texts of Qt's own dialogs that Qt's Chinese catalogue lacks: the type column of the file
// chooser names folders and files through a context the catalogue does not carry.
class QtCatalogueSupplement : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        static const struct
        {
            const char *source;
            const char *text;
        } kFileTypes[] = {
            {"Folder", "文件夹"},   {"File Folder", "文件夹"}, {"Drive", "驱动器"},
            {"%1 File", "%1 文件"}, {"File", "文件"},          {"Shortcut", "快捷方式"},
        };
        if (!context || !sourceText || qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        for (const auto &entry : kFileTypes) {
            if (qstrcmp(sourceText, entry.source) == 0)
                return QString::fromUtf8(entry.text);
        }
        return {};
    }
};

} // namespace

void useStationLocale()
{
    // Qt's file chooser formats its dates and sizes with the system locale, which Qt takes from the
    // environment the first time it is asked; setting the default locale alone does not reach it.
    // The environment is put back at once, so the C library (where zh_CN need not be installed,
    // and libmpv wants its own numeric locale) and child processes see the user's own.
    static const char kLocaleVariable[] = "LC_ALL";
    const bool wasSet = qEnvironmentVariableIsSet(kLocaleVariable);
    const QByteArray previous = qgetenv(kLocaleVariable);
    qputenv(kLocaleVariable, QByteArrayLiteral("zh_CN.UTF-8"));
    const QLocale system = QLocale::system();
    if (wasSet)
        qputenv(kLocaleVariable, previous);
    else
        qunsetenv(kLocaleVariable);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (system.language() != QLocale::Chinese)
        spdlog::warn("<main> system locale stays {}", system.name().toStdString());
}

OskAppEnv initAppEnvAndLogger()
{
    OskAppEnv env;
    const QStringList dataLocations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    env.cachePath = (dataLocations.isEmpty() ? QDir::homePath() : dataLocations.first()) + QStringLiteral("/TamrOsk");
    env.logPath = env.cachePath + QStringLiteral("/log");
    if (!QDir(env.logPath).exists()) {
        QDir().mkpath(env.logPath);
    }
    const QString startTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    env.logFilePath = env.logPath + QStringLiteral("/spdlog_TamrOsk_") + startTime + QStringLiteral(".log");

    spdlog::debug("app startup");
    spdlog::debug("app cache data path: {}", env.cachePath.toStdString());

    setUpLogger(env.logFilePath);
    // Also when the set-up failed: the library's console logger then shows them, as Qt would.
    KovQtMessageLog::install();
    removeOldLogFiles(env.logPath, env.logFilePath);

    env.userDataPath = QDir::homePath() + QStringLiteral("/Documents/TamrOsk Files");
    OskStartSequence::prepareSettings(env.cachePath, env.userDataPath);
    spdlog::info("app cache data path: {}", env.cachePath.toStdString());
    spdlog::debug("app user data path: {}", env.userDataPath.toStdString());

    const QString style = OskSettings::getInstance()->getStyle();
    DrawUiUtils::setStyleType(style);
    spdlog::info("<style> app use style type: {}", style.isEmpty() ? std::string("default") : style.toStdString());
    return env;
}

void applyAppStyle(QApplication *app)
{
    // A platform's native file chooser would ignore the style sheet and the station's language.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/images/logo.png")));
    QFile commonSheet(DrawUiUtils::joinStyleFilePath(DrawUiUtils::styleType(), QStringLiteral("/common.css")));
    if (commonSheet.open(QIODevice::ReadOnly)) {
        const QString sheet = QString::fromUtf8(commonSheet.readAll() + "\n") + KovWidgets::getDefaultStyleSheet();
        app->setStyleSheet(sheet);
        commonSheet.close();
    }
    OskStyleConfig::instance()->load();
}

bool installQtTranslations(QApplication *app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        spdlog::warn("<main> qt translation qtbase_zh_CN not found in {}", folder.toStdString());
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Installed last, so asked first; it answers only what the catalogue leaves in English.
    QCoreApplication::installTranslator(new QtCatalogueSupplement(app));
    return true;
}

int runGuiApplication(OskApplication *app)
{
    // QApplication takes the system's numeric locale, and libmpv refuses to start under any but "C".
    std::setlocale(LC_NUMERIC, "C");
    // A logout or shutdown ends the station with SIGTERM or SIGHUP, a terminal with SIGINT: each
    // quits through the release sequence, so recorded rows and the log are complete.
    app->quitOnSignals({SIGTERM, SIGINT, SIGHUP});
    app->init();
    installQtTranslations(app);
    applyAppStyle(app);

    OskStartSequence::startController(app, OskStartSequence::Announce::AtDebug);

    OskMainWindow mainWindow;
    mainWindow.showMaximized();
    spdlog::debug("<main> main window shown");
    return QApplication::exec();
}
