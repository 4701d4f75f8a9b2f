#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class KovAbstractLink;
class KovTcpServer;
class TelemetryFrameTranslator;
class VelmoraProtocolProcesser;

// Hands the telemetry frames the station receives, byte for byte, to the TCP clients of a server
// on every IPv4 address (port and client limit from the settings). Frames of every attached
// processor go to every client, in the order they reach the GUI thread, without extra framing.
//
// GUI thread: the processors' frames arrive queued from their link threads; the server listens,
// accepts and writes in a thread of its own. listenStateChanged comes in the GUI thread.
class VELMORACORE_EXPORT TelemetryTcpForwardService : public QObject
{
    Q_OBJECT
public:
    explicit TelemetryTcpForwardService(QObject *parent = nullptr);
    ~TelemetryTcpForwardService() override;

    // Kept weakly: the caller owns the translator; once it is gone, nothing is forwarded.
    void setFrameTranslator(const std::shared_ptr<TelemetryFrameTranslator> &translator);
    // Once per processor, however often it is called; a processor feeds the service until it is
    // destroyed. A null processor is ignored.
    void attachProtocolProcesser(VelmoraProtocolProcesser *processor);

    // Listens when forwarding is enabled and the server neither listens nor is about to.
    void startFromSettings();
    // After a change of the settings: stops when disabled, starts when enabled and not listening.
    // A new port or client limit takes effect only after a stop.
    void applyFromSettings();
    void stop();

    // The listen outcome comes later, with listenStateChanged; until then these tell "not on".
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const;

signals:
    // Every start and stop ends here; a failed listen (a port in use) comes with the server's text.
    void listenStateChanged(bool listening, const QString &errorText);

private slots:
    void onOriginPFrameData(std::shared_ptr<QByteArray> frame, KovAbstractLink *link);

private:
    void onServerListenStateChanged(bool listening, const QString &errorText);

    KovTcpServer *m_server = nullptr;
    std::weak_ptr<TelemetryFrameTranslator> m_translator;
    // A listen handed to the server's thread whose outcome has not come back: a second start in
    // that time would restart the server (and drop its fresh clients) instead of doing nothing.
    bool m_listenPending = false;
};
