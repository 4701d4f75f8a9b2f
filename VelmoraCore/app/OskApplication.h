#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QApplication>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class OskAppController;
class OskToolBox;
class QSocketNotifier;
class VelmoraCliIpcServer;

// The library's meta types that queued signals and QVariant values carry between threads.
class VELMORACORE_EXPORT VelmoraCore
{
public:
    static void registerMetaTypes();
};

// The process's application object: its identity, the service box, the CLI endpoint and the root
// controller, and the fixed order in which the core services are released at quit. Functions that
// other threads post as main-thread execution events run in event().
//
// GUI thread only. Made once, on main's stack, before any other object of the core library.
class VELMORACORE_EXPORT OskApplication : public QApplication
{
    Q_OBJECT
public:
    static constexpr const char *kCliIpcEndpointName = "TamrVelmora_CliIpc_v1";

    OskApplication(int &argc, char **argv);
    ~OskApplication() override;

    // Creates the process-wide dispatcher.
    void init();
    // Creates a new service box (an earlier one is released) and initialises the controller with
    // it; a null controller only gets the box made.
    void setAppCtrler(OskAppController *appCtrler);
    OskAppController *appCtrler() const;
    std::shared_ptr<OskToolBox> toolBox() const { return m_toolBox; }

    void startCliIpcServer();
    void stopCliIpcServer();
    // Quit-time release: the controller's report, then the service box, then the dispatcher.
    void release();
    // From now on each of these signals (SIGTERM, SIGINT, ...) ends the event loop, and with it
    // the run, through the release sequence. A signal is never asked about and no window can
    // refuse it. Once the release has begun, the others are ignored until the process ends: a
    // logout sends SIGTERM and SIGHUP together, and the second must not cut off the release that
    // writes the last recorded rows. Only SIGINT keeps its default action then, so an operator at
    // the terminal can still end a release that hangs. False when the signals cannot be watched.
    bool quitOnSignals(const std::vector<int> &signalNumbers);

    QString commProtocolVersion() const;

    bool isDeveloperModeEnabled() const { return m_developerModeEnabled; }
    void setDeveloperModeEnabled(bool enabled);

    bool event(QEvent *event) override;

signals:
    void developerModeChanged(bool enabled);

private slots:
    void handleAppAboutToQuit();

private:
    void holdSignalsForRelease();

    QPointer<OskAppController> m_appCtrler; // a Qt child; gone with the application
    std::shared_ptr<OskToolBox> m_toolBox;
    VelmoraCliIpcServer *m_cliIpcServer = nullptr; // owned while it runs
    bool m_developerModeEnabled = false;
    QSocketNotifier *m_quitSignalNotifier = nullptr;
    std::vector<int> m_quitSignals;
    bool m_releaseBegun = false;

    static OskApplication *s_app;
    friend OskApplication *oskApp();
};

// The application object; null before one was constructed.
VELMORACORE_EXPORT OskApplication *oskApp();
