#pragma once

#include <QString>

class OskApplication;
class QApplication;

// The folders the start-up fixes for the whole run.
struct OskAppEnv
{
    QString cachePath;    // first application-data location + "/TamrOsk"
    QString logPath;      // cache folder + "/log"
    QString logFilePath;  // log folder + "/spdlog_TamrOsk_<yyyyMMddhhmmss>.log"
    QString userDataPath; // home + "/Documents/TamrOsk Files"
};

// Every start writes a log file of its own; start-up keeps the files of the newest this many runs
// (a run's file with its rotated pieces) and removes older ones: two starts a day for a few weeks.
constexpr int kOskLogRunsKept = 50;

// Chinese (China) for dates, numbers and Qt's own dialog texts, whatever the system's locale:
// the station speaks Chinese. main's first step: Qt reads the system locale from the environment
// once, when anything first asks for it (reading a setting does), and keeps it for the run. The C
// library's locale is left alone.
void useStationLocale();

// Folders, the process-wide logger (Qt's own messages go into it too), the settings store's
// folders (OskStartSequence::prepareSettings) and the style type. Runs before the application
// object exists; a logger that cannot be set up (no writable log folder) leaves the library's
// console logger in place and start-up goes on.
OskAppEnv initAppEnvAndLogger();

// Window icon, the application style sheet ("/common.css" of the style folder followed by the
// widget kit's sheet) and the style's colour table. Qt's own dialogs are the widget ones, so the
// sheet reaches them too.
void applyAppStyle(QApplication *app);

// Qt's own Chinese texts for its standard dialogs (file choosers, their questions and buttons),
// whatever the system's language: the station's own texts are Chinese. Qt's catalogue is followed
// by the station's own few texts where it has none (the file chooser's type column).
// False, with a warning, when Qt's catalogue is not installed; the dialogs then stay in English.
bool installQtTranslations(QApplication *app);

// The start sequence up to the event loop: quitting on SIGTERM, SIGINT and SIGHUP, dispatcher,
// window icon, application style sheet, style colours, application controller and CLI endpoint
// (OskStartSequence::startController), main window. Returns the loop's exit code; main then ends
// with OskStartSequence::shutdownLogger.
int runGuiApplication(OskApplication *app);
