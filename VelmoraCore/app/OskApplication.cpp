#include "VelmoraCore/app/OskApplication.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/cli/VelmoraCliIpcServer.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include "VelmoraProtocol/frame/RynPFrame.h"

#include "KovCore/task/KovDispatcher.h"
#include "KovCore/task/KovMainThreadExecEvent.h"

#include <QByteArray>
#include <QMetaType>
#include <QSocketNotifier>

#include <nlohmann/json.hpp>
#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

OskApplication *OskApplication::s_app = nullptr;

namespace {

// Written by the signal handler, read by the event loop. Made once per process.
int s_quitSignalFds[2] = {-1, -1};

void writeQuitSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    // write is all a handler may safely do; a full socket drops the byte, and one is enough.
    [[maybe_unused]] const auto written = ::write(s_quitSignalFds[0], &byte, 1);
}

void setSignalAction(const std::vector<int> &signalNumbers, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : signalNumbers)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

OskApplication *oskApp()
{
    return OskApplication::s_app;
}

void VelmoraCore::registerMetaTypes()
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>("std::shared_ptr<RynPFrame_t>");
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>("RynPFramePtr");
    qRegisterMetaType<std::shared_ptr<QByteArray>>("std::shared_ptr<QByteArray>");
    qRegisterMetaType<std::shared_ptr<RynCmdRequestMessage>>("std::shared_ptr<RynCmdRequestMessage>");
    qRegisterMetaType<std::shared_ptr<nlohmann::json>>("std::shared_ptr<nlohmann::json>");
    // One id-vector type everywhere (qint64); the wire-era name stays an alias of it.
    qRegisterMetaType<std::vector<qint64>>("std::vector<int64_t>");
    qRegisterMetaType<std::vector<qint64>>();
    qRegisterMetaType<std::shared_ptr<RynFlightRouteDataItem>>("std::shared_ptr<RynFlightRouteDataItem>");
    qRegisterMetaType<std::shared_ptr<RynWayPointDataItem>>("std::shared_ptr<RynWayPointDataItem>");
}

OskApplication::OskApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Brenvik"));
    setApplicationName(QStringLiteral("Osk"));
    setApplicationVersion(QStringLiteral("2.92.83.261001"));
    VelmoraCore::registerMetaTypes();
    OskServerConfig::getInstance();
    connect(this, &QCoreApplication::aboutToQuit, this, &OskApplication::handleAppAboutToQuit);
    s_app = this;
}

OskApplication::~OskApplication()
{
    stopCliIpcServer();
    // The vehicles go before the links they send on, and the links' threads end while the
    // application object still exists: nothing of theirs may post to a half-destroyed one.
    delete m_appCtrler.data();
    auto &factory = LinkManagerFactory::getInstance();
    factory.setActiveLinkManager(nullptr);
    for (const auto &manager : factory.allLinkManagers())
        factory.removeLinkManager(manager);
    m_toolBox.reset();
    // The loop that read the handler's bytes has ended for good. After a release the signals stay
    // as the release left them: the process is on its way out, and a late SIGHUP must not turn a
    // clean end into a kill.
    if (!m_releaseBegun)
        setSignalAction(m_quitSignals, SIG_DFL);
    s_app = nullptr;
}

void OskApplication::init()
{
    KovDispatcher::getInstance();
}

void OskApplication::setAppCtrler(OskAppController *appCtrler)
{
    const auto previous = std::move(m_toolBox);
    m_toolBox = std::make_shared<OskToolBox>(OskServerConfig::getInstance());
    m_appCtrler = appCtrler;
    spdlog::debug("<app> <startup> set app controller: {}", fmt::ptr(this));
    if (!appCtrler)
        return;
    if (appCtrler->parent() != this)
        appCtrler->setParent(this);
    appCtrler->init(m_toolBox);
}

// Out of line: the pointer's cast needs the controller's whole type, which includers of this
// header need not have.
OskAppController *OskApplication::appCtrler() const
{
    return m_appCtrler.data();
}

void OskApplication::startCliIpcServer()
{
    if (m_cliIpcServer) {
        spdlog::debug("<app> CLI IPC server start skipped (already running)");
        return;
    }
    auto *server = new VelmoraCliIpcServer(VelmoraCliServiceContext(this), this);
    QString error;
    if (!server->start(&error)) {
        spdlog::error("<app> CLI IPC server failed to start: {}", error.toStdString());
        delete server;
        return;
    }
    m_cliIpcServer = server;
    spdlog::info("<app> CLI IPC server started on '{}'", kCliIpcEndpointName);
}

void OskApplication::stopCliIpcServer()
{
    if (!m_cliIpcServer) {
        spdlog::debug("<app> CLI IPC server stop skipped (already stopped)");
        return;
    }
    VelmoraCliIpcServer *server = m_cliIpcServer;
    m_cliIpcServer = nullptr;
    delete server;
    spdlog::info("<app> CLI IPC server stopped");
}

void OskApplication::release()
{
    if (m_appCtrler)
        m_appCtrler->release();
    if (m_toolBox)
        m_toolBox->release();
    KovDispatcher::destroyInstance();
}

bool OskApplication::quitOnSignals(const std::vector<int> &signalNumbers)
{
    if (s_quitSignalFds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_quitSignalFds) != 0) {
            spdlog::error("<app> quit signals not watched: {}", std::strerror(errno));
            s_quitSignalFds[0] = s_quitSignalFds[1] = -1;
            return false;
        }
        // A handler must never block, whatever arrives.
        ::fcntl(s_quitSignalFds[0], F_SETFL, ::fcntl(s_quitSignalFds[0], F_GETFL) | O_NONBLOCK);
    }
    if (!m_quitSignalNotifier) {
        m_quitSignalNotifier = new QSocketNotifier(s_quitSignalFds[1], QSocketNotifier::Read, this);
        connect(m_quitSignalNotifier, &QSocketNotifier::activated, this, [this] {
            // Signals that came close together left a byte each; the first one quits.
            char bytes[64] = {};
            const auto got = ::recv(s_quitSignalFds[1], bytes, sizeof(bytes), MSG_DONTWAIT);
            if (got <= 0 || m_releaseBegun)
                return;
            spdlog::info("<app> signal {} received, quitting", int(bytes[0]));
            holdSignalsForRelease();
            // exit, not quit: quit first asks every window to close, and a window may ask the
            // operator or refuse. The release runs on aboutToQuit either way.
            QCoreApplication::exit(0);
        });
    }
    m_quitSignals.insert(m_quitSignals.end(), signalNumbers.begin(), signalNumbers.end());
    setSignalAction(signalNumbers, writeQuitSignal);
    return true;
}

QString OskApplication::commProtocolVersion() const
{
    return QStringLiteral("V2.2.2-20260720");
}

void OskApplication::setDeveloperModeEnabled(bool enabled)
{
    if (enabled == m_developerModeEnabled)
        return;
    m_developerModeEnabled = enabled;
    emit developerModeChanged(enabled);
}

bool OskApplication::event(QEvent *event)
{
    if (event && event->type() == KovMainThreadExecEvent::customEventType()) {
        static_cast<KovMainThreadExecEvent *>(event)->exec();
        return true;
    }
    return QApplication::event(event);
}

void OskApplication::holdSignalsForRelease()
{
    if (m_releaseBegun)
        return;
    m_releaseBegun = true;
    // A nested event loop inside the release must not see a late signal's byte and end itself.
    if (m_quitSignalNotifier)
        m_quitSignalNotifier->setEnabled(false);
    std::vector<int> ignored;
    std::vector<int> forcing;
    for (int signalNumber : m_quitSignals)
        (signalNumber == SIGINT ? forcing : ignored).push_back(signalNumber);
    setSignalAction(ignored, SIG_IGN);
    setSignalAction(forcing, SIG_DFL);
}

void OskApplication::handleAppAboutToQuit()
{
    // However the quit came (a signal, the last window, standard input), the release runs to its end.
    holdSignalsForRelease();
    spdlog::info("<app> about to quit app");
    stopCliIpcServer();
    spdlog::info("<app> begin release all");
    release();
    spdlog::info("<app> end release all");
}
