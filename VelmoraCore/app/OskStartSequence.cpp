/*
 * Start and end steps that keep no state of their own: paths and server values go into the
 * settings singleton and the controller goes into the application object, where later steps find
 * them.
 */
#include "VelmoraCore/app/OskStartSequence.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/settings/OskSettings.h"

#include "KovCore/util/KovQtMessageLog.h"

#include <QDir>

#include <spdlog/spdlog.h>

namespace OskStartSequence {

void prepareSettings(const QString &cachePath, const QString &userDataPath)
{
    // mkpath also makes missing parents, so this one call creates cachePath and its log folder.
    QDir().mkpath(cachePath + QStringLiteral("/log"));
    QDir().mkpath(userDataPath);
    OskSettings::getInstance()->init(cachePath, userDataPath);
}

void storeServerValues(const ServerValues &values)
{
    OskSettings *settings = OskSettings::getInstance();
    if (!values.backendUrl.isEmpty())
        settings->setValue(OskServerConfig::kKeyBackendBaseUrl, values.backendUrl);
    if (!values.brokerUri.isEmpty())
        settings->setValue(OskServerConfig::kKeyMqttBrokerUri, values.brokerUri);
    if (!values.mqttUser.isEmpty())
        settings->setValue(OskServerConfig::kKeyMqttUserName, values.mqttUser);
    // Tests presence, not content: with an empty backendUrl and an empty but given password, only
    // the password key is written.
    if (values.mqttPassword)
        settings->setValue(OskServerConfig::kKeyMqttPassword, *values.mqttPassword);
}

OskAppController *startController(OskApplication *app, Announce announce, CliEndpoint cliEndpoint)
{
    static const char kWillCreate[] = "<main> will create app controller";
    if (announce == Announce::AtDebug)
        spdlog::debug(kWillCreate);
    else if (announce == Announce::AtInfo)
        spdlog::info(kWillCreate);
    auto *appCtrler = new OskAppController(app);
    // Runs the controller's init before returning, so the CLI endpoint starts on an initialised
    // controller.
    app->setAppCtrler(appCtrler);
    if (cliEndpoint == CliEndpoint::Start)
        app->startCliIpcServer();
    return appCtrler;
}

void shutdownLogger()
{
    // Goes first, so that no Qt message is still routed to the logger once it is shut down.
    KovQtMessageLog::uninstall();
    spdlog::shutdown();
}

} // namespace OskStartSequence
