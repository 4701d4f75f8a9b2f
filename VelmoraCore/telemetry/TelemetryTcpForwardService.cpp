/*
 * Passes received telemetry frames through a translator and broadcasts the result to the clients
 * of a TCP server. Attached processors signal each frame to onOriginPFrameData, which drops it
 * unless a client is connected and the translator is still alive. Starting and stopping only hand
 * a request to the server, and its answer comes back through onServerListenStateChanged. Between
 * the two, m_listenPending stands in for isListening, so repeated starts do nothing.
 */
#include "VelmoraCore/telemetry/TelemetryTcpForwardService.h"

#include "KovCore/server/KovTcpServer.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/TelemetryFrameTranslator.h"

#include <QHostAddress>

#include <spdlog/spdlog.h>

namespace {
// The settings store refuses other ports, but a hand-edited store is read as it is: a value that
// does not fit would wrap to some other port.
constexpr int kMinPort = 1024;
constexpr int kMaxPort = 65535;
} // namespace

TelemetryTcpForwardService::TelemetryTcpForwardService(QObject *parent)
    : QObject(parent)
    , m_server(new KovTcpServer(this))
{
    // Queued connections copy their arguments into an event, which needs these types known to the
    // meta-object system.
    qRegisterMetaType<std::shared_ptr<QByteArray>>();
    qRegisterMetaType<KovAbstractLink *>();
    connect(m_server, &KovTcpServer::listenStateChanged, this, &TelemetryTcpForwardService::onServerListenStateChanged);
}

TelemetryTcpForwardService::~TelemetryTcpForwardService() = default;

void TelemetryTcpForwardService::setFrameTranslator(const std::shared_ptr<TelemetryFrameTranslator> &translator)
{
    m_translator = translator;
}

void TelemetryTcpForwardService::attachProtocolProcesser(VelmoraProtocolProcesser *processor)
{
    if (!processor)
        return;
    // Qt::UniqueConnection works with a member function pointer but not with a lambda, so the
    // receiver must stay a named slot.
    connect(processor, &VelmoraProtocolProcesser::originPFrameDataReceived, this,
            &TelemetryTcpForwardService::onOriginPFrameData, Qt::UniqueConnection);
}

void TelemetryTcpForwardService::startFromSettings()
{
    const OskSettings *settings = OskSettings::getInstance();
    if (!settings->telemetryTcpForwardEnabled())
        return;
    if (m_server->isListening() || m_listenPending)
        return;

    const int port = settings->telemetryTcpForwardPort();
    const int maxClients = settings->telemetryTcpForwardMaxClients();
    // Checked as int, before the cast to quint16 below: 73616 would otherwise become 73616 - 65536
    // = 8080.
    if (port < kMinPort || port > kMaxPort) {
        const QString error = QStringLiteral("port %1 out of range %2-%3").arg(port).arg(kMinPort).arg(kMaxPort);
        spdlog::error("TelemetryTcpForwardService not started: {}", error.toStdString());
        // This refusal is emitted before the call returns, and m_listenPending stays false, so a
        // later start with a corrected port is not blocked.
        emit listenStateChanged(false, error);
        return;
    }

    // Set before listen(), so that an outcome can only clear it afterwards; a flag left true would
    // block later starts until a stop.
    m_listenPending = true;
    m_server->listen(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(port), maxClients);
    spdlog::info("TelemetryTcpForwardService starting on port {} maxClients={}", port, maxClients);
}

void TelemetryTcpForwardService::applyFromSettings()
{
    if (!OskSettings::getInstance()->telemetryTcpForwardEnabled()) {
        stop();
        return;
    }
    startFromSettings();
}

void TelemetryTcpForwardService::stop()
{
    // A listen still on its way is overtaken: the server's thread takes the stop after it.
    m_listenPending = false;
    m_server->stopListen();
}

bool TelemetryTcpForwardService::isListening() const
{
    return m_server->isListening();
}

quint16 TelemetryTcpForwardService::serverPort() const
{
    return m_server->serverPort();
}

int TelemetryTcpForwardService::clientCount() const
{
    return m_server->clientCount();
}

void TelemetryTcpForwardService::onOriginPFrameData(std::shared_ptr<QByteArray> frame, KovAbstractLink *link)
{
    // The count comes first: with nobody connected a frame costs no translation and no copy.
    if (!frame || m_server->clientCount() == 0)
        return;
    // The strong reference keeps the translator alive until this frame is done, even if its owner
    // lets go meanwhile.
    const std::shared_ptr<TelemetryFrameTranslator> translator = m_translator.lock();
    if (!translator)
        return;
    const std::optional<QByteArray> bytes = translator->translate(*frame, link);
    if (bytes)
        m_server->broadcastData(*bytes);
}

void TelemetryTcpForwardService::onServerListenStateChanged(bool listening, const QString &errorText)
{
    // Cleared before the signal goes out, so a slot that answers a failed listen with
    // startFromSettings() is not turned away.
    m_listenPending = false;
    emit listenStateChanged(listening, errorText);
}
