/*
 * Keeps the vehicles the station knows and which one of them is active. A heartbeat with an
 * unknown id creates a local vehicle, while remote ones are added by their code; both are listed
 * first, then made active, then announced with vehicleJoined. A heartbeat with a known id instead
 * checks the sender's address, and a second address waits as a claim until the bound one falls
 * silent. Removal runs the other way: vehicleLeft, off the list, a new active vehicle, then
 * markRemoved. While reporting runs, a timer task has the GUI thread publish the local vehicles'
 * position and attitude over MQTT.
 */
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskEventReportController.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/cloud/OskMqttController.h"
#include "VelmoraCore/cloud/VehicleMessage.h"
#include "VelmoraCore/console/OskConsoleHandler.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovLinkAbstractConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "KovCore/task/KovTimerTaskManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "KovCore/util/KovLogText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

MultiVehicleManager::MultiVehicleManager(OskAppController *appCtrler, QObject *parent)
    : QObject(parent)
    , m_appCtrler(appCtrler)
{
    // Queued signals and slots can carry these argument types only once they are registered.
    qRegisterMetaType<std::shared_ptr<VehicleController>>();
    qRegisterMetaType<KovAbstractLink *>();
    connect(OskSettings::getInstance(), &OskSettings::teleReqIntervalChanged, this,
            &MultiVehicleManager::handleTeleReqIntervalChanged);
    connect(this, &MultiVehicleManager::reportVehiclesDataTimerTriggered, this,
            &MultiVehicleManager::handleReportVehiclesDataTimerTriggered);
    // Left stopped here: handleOtherAddress starts it with a claim, and checkAddressClaims stops
    // it when none is left.
    m_addressClaimTimer = new QTimer(this);
    m_addressClaimTimer->setInterval(kAddressClaimCheckMs);
    connect(m_addressClaimTimer, &QTimer::timeout, this, &MultiVehicleManager::checkAddressClaims);
}

MultiVehicleManager::~MultiVehicleManager()
{
    // Needs the tool box to be still there, since the task manager is reached through it; if it
    // has gone, this does nothing.
    stopReportVehiclesData();
}

void MultiVehicleManager::setToolBox(const std::shared_ptr<OskToolBox> &toolBox)
{
    // A null argument leaves the earlier tool box in place. It is held weakly, so each user locks
    // it and copes with its end; the two setters below work the same way.
    if (toolBox)
        m_toolBox = toolBox;
}

void MultiVehicleManager::setMqttController(const std::shared_ptr<OskMqttController> &mqttController)
{
    if (mqttController)
        m_mqttController = mqttController;
}

void MultiVehicleManager::setLoginManager(const std::shared_ptr<OskLoginManager> &loginManager)
{
    if (loginManager)
        m_loginManager = loginManager;
}

std::shared_ptr<VehicleController> MultiVehicleManager::findVehicleControllerById(int vehicleId) const
{
    for (const auto &vehicle : m_vehicleList) {
        if (vehicle && vehicle->vehicleId() == vehicleId)
            return vehicle;
    }
    return {};
}

std::shared_ptr<VehicleController> MultiVehicleManager::findVehicleControllerByCode(const QString &vehicleCode) const
{
    // A vehicle whose code is not known yet has an empty one, so an empty search would match it by
    // accident.
    if (vehicleCode.isEmpty())
        return {};
    for (const auto &vehicle : m_vehicleList) {
        if (vehicle && vehicle->vehicleCode() == vehicleCode)
            return vehicle;
    }
    return {};
}

bool MultiVehicleManager::hasVehicle(int vehicleId) const
{
    return findVehicleControllerById(vehicleId) != nullptr;
}

QList<std::shared_ptr<VehicleController>> MultiVehicleManager::controllableLocalVehicles() const
{
    QList<std::shared_ptr<VehicleController>> vehicles;
    for (const auto &vehicle : m_vehicleList) {
        if (vehicle && vehicle->vehicleControllerType() == VehicleController::Local)
            vehicles.append(vehicle);
    }
    return vehicles;
}

QList<std::shared_ptr<VehicleController>> MultiVehicleManager::vehiclesForControlCommand() const
{
    // Cluster mode addresses every local vehicle, whichever is active. Otherwise the command goes
    // to the active vehicle alone, which may be a remote one.
    if (OskSettings::getInstance()->controlDisplayMode() == OskControlDisplayMode::Cluster)
        return controllableLocalVehicles();
    if (!m_activeVehicle)
        return {};
    return {m_activeVehicle};
}

std::shared_ptr<VehicleController>
MultiVehicleManager::resolveVehicleTargetForCli(const std::optional<QString> &vehicleCode,
                                                const std::optional<int> &vehicleId) const
{
    // The code goes before the id, and the id before the active vehicle. A code or id that matches
    // nothing gives null and does not fall through: an empty code with id 3 looks up 3, and if 3
    // is absent the active vehicle is not used instead.
    if (vehicleCode && !vehicleCode->isEmpty())
        return findVehicleControllerByCode(*vehicleCode);
    if (vehicleId)
        return findVehicleControllerById(*vehicleId);
    return m_activeVehicle;
}

void MultiVehicleManager::processRynHeartbeatFrame(int vehicleId, KovAbstractLink *link, QString address)
{
    // For callers that have the address only as text; the listener set in subscribeHeartbeats
    // passes the parsed source directly.
    processHeartbeat(vehicleId, link, KovDatagramSource::fromString(address), address);
}

void MultiVehicleManager::processHeartbeat(int vehicleId, KovAbstractLink *link, const KovDatagramSource &source,
                                           const QString &address)
{
    if (const auto known = findVehicleControllerById(vehicleId)) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A new entry starts at 0, so the first repeat heartbeat of an id is logged at once and
        // later ones at most once per interval.
        qint64 &lastLog = m_heartbeatLogTimes[vehicleId];
        if (now - lastLog >= kHeartbeatLogIntervalMs) {
            lastLog = now;
            spdlog::debug("<MultiVehicleMgr> heartbeat: existing vehicleId={}, list_size={} (throttled {} ms)",
                          vehicleId, m_vehicleList.size(), kHeartbeatLogIntervalMs);
        }
        // A UDP vehicle may answer from another port after a restart; serial links have no address.
        const auto config = link ? link->linkConfig() : nullptr;
        if (!config || config->linkType() != KovLinkAbstractConfig::UdpSocket)
            return;
        // The usual case. Enabling here also brings the requests back after
        // setTeleReqEnableByLinkManager has switched them off, as soon as the vehicle is heard
        // again.
        if (address == known->address())
            known->setTeleReqEnable(true);
        else
            handleOtherAddress(known, source, address);
        return;
    }

    const auto linkManager = LinkManagerFactory::getInstance().findLinkManager(link);
    if (!linkManager) {
        spdlog::warn("<MultiVehicleMgr> heartbeat: no LinkManager for link, vehicleId={}, address={}", vehicleId,
                     address.toStdString());
        return;
    }
    // A heartbeat still on its way while the link closes must not put a vehicle on the list that
    // has no link to answer on.
    if (!linkManager->takesNewVehiclesFrom(link)) {
        spdlog::debug("<MultiVehicleMgr> heartbeat: link closed or closing, vehicle not added, id={}", vehicleId);
        return;
    }
    spdlog::info("<MultiVehicleMgr> heartbeat: new vehicle (no existing id), id={}, address={}, list_size_before={}",
                 vehicleId, address.toStdString(), m_vehicleList.size());

    auto vehicle = std::make_shared<VehicleController>(vehicleId, linkManager, m_appCtrler);
    // The address first: setup starts the telemetry requests, whose first one goes out at once.
    bindVehicleAddress(vehicle, source, address);
    vehicle->setup(m_toolBox.lock());
    vehicle->setTeleReqInterval(OskSettings::getInstance()->getTeleReqInterval());
    if (m_appCtrler) {
        vehicle->setEventReporter(m_appCtrler->eventReportCtrler());
        vehicle->setOskConsole(m_appCtrler->consoleHandler());
    }

    // Listed before the signals below, so that their receivers find the vehicle by id and in
    // vehicleList().
    m_vehicleList.append(vehicle);
    spdlog::info("<MultiVehicleMgr> vehicle joined, id:{}, address:{}", vehicleId, address.toStdString());

    // The newest vehicle takes over as the active one, and activeVehicleChanged goes out before
    // vehicleJoined.
    setActiveVevhile(vehicle);
    emit vehicleJoined(vehicle);

    // The first position check and the start of the reports belong to a vehicle that is alone on
    // the list; later ones end here.
    if (m_vehicleList.size() != 1)
        return;
    if (vehicle->alive()) {
        spdlog::info("<MultiVehicleMgr> first vehicle connected and alive, start check vehicle first position fixed "
                     "after connected");
        vehicle->checkVehicleFirstPositionFixedAfterConnected();
    } else {
        // Not alive yet, so the position check waits for the signal. The connection stays, and the
        // handler looks at the list size anew each time.
        connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this,
                &MultiVehicleManager::handleVechileAliveChanged);
    }
    startReportVehiclesData();
}

void MultiVehicleManager::bindVehicleAddress(const std::shared_ptr<VehicleController> &vehicle,
                                             const KovDatagramSource &source, const QString &address)
{
    // The vehicle's own address and the router's binding must name the same sender:
    // handleOtherAddress compares against the first, while boundAddressSilent times the second.
    vehicle->setAddress(address);
    // Where the station sends to is a text of the settings (a multicast group, the vehicle's port).
    if (const auto linkManager = vehicle->linkManager())
        linkManager->frameRouter()->bindSource(vehicle->vehicleId(), source,
                                               KovDatagramSource::fromString(vehicle->udpSendAddress()));
}

bool MultiVehicleManager::boundAddressSilent(const std::shared_ptr<VehicleController> &vehicle, qint64 nowMs)
{
    // Without a link or an address there is nothing to keep, so the vehicle counts as silent and
    // the next address gets it at once.
    const auto linkManager = vehicle->linkManager();
    if (!linkManager || vehicle->address().isEmpty())
        return true;
    // nowMs must come from RynFrameRouter::steadyNowMs(), the clock used by both callers; the wall
    // clock of the heartbeat log does not fit here.
    return nowMs - linkManager->frameRouter()->boundSourceHeardMs(vehicle->vehicleId()) >= kBoundAddressSilenceMs;
}

void MultiVehicleManager::handleOtherAddress(const std::shared_ptr<VehicleController> &vehicle,
                                             const KovDatagramSource &source, const QString &address)
{
    const qint64 now = RynFrameRouter::steadyNowMs();
    // Silence at the old address means the vehicle has moved, for example to a new port after a
    // restart. If the old address still answers, two senders use one id, and the newcomer only
    // gets a claim.
    if (boundAddressSilent(vehicle, now)) {
        followVehicleTo(vehicle, source, address);
        return;
    }
    const int vehicleId = vehicle->vehicleId();
    // One claim per id, overwritten by the latest sender. With id 3 bound to A, a heartbeat from B
    // makes the claim and warns; further ones from B only renew its time, and one from C replaces
    // B without a second warning.
    const auto [claim, first] = m_addressClaims.try_emplace(vehicleId);
    claim->second.source = source;
    claim->second.address = address;
    claim->second.heardMs = now;
    if (!m_addressClaimTimer->isActive())
        m_addressClaimTimer->start();
    // The warning, the console line and the signal come once for as long as the claim lasts.
    // Heartbeats repeat, so telling of each would flood the console; a claim that has been erased
    // and comes back is told again.
    if (!first)
        return;
    const QString bound = vehicle->address();
    spdlog::warn("<MultiVehicleMgr> address conflict: vehicleId={} is bound to {} and also claimed by {}; the bound "
                 "address is kept while it answers",
                 vehicleId, bound.toStdString(), address.toStdString());
    if (m_appCtrler) {
        if (const auto console = m_appCtrler->consoleHandler())
            console->error(
                tr("飞控%1地址冲突: %2 与 %3 使用同一编号, 保持与 %2 的连接").arg(vehicleId).arg(bound, address));
    }
    emit vehicleAddressConflict(vehicle, bound, address);
}

void MultiVehicleManager::followVehicleTo(const std::shared_ptr<VehicleController> &vehicle,
                                          const KovDatagramSource &source, const QString &address)
{
    const QString previous = vehicle->address();
    // An empty previous address means the vehicle had none yet, which is no move worth logging.
    if (!previous.isEmpty())
        spdlog::info("<MultiVehicleMgr> vehicleId={} is silent at {}, following it to {}", vehicle->vehicleId(),
                     previous.toStdString(), address.toStdString());
    // The claim is settled by this move. Left in place, it would keep the timer running and hold
    // back the warning for the next conflict.
    m_addressClaims.erase(vehicle->vehicleId());
    bindVehicleAddress(vehicle, source, address);
    vehicle->setTeleReqEnable(true);
}

// Looks at the waiting claims on each timer tick, so a vehicle moves over when its bound address
// falls silent even if the claimant sends nothing at that moment, and claims that no longer count
// are cleared away.
void MultiVehicleManager::checkAddressClaims()
{
    const qint64 now = RynFrameRouter::steadyNowMs();
    for (auto it = m_addressClaims.begin(); it != m_addressClaims.end();) {
        const auto vehicle = findVehicleControllerById(it->first);
        // A claimant not heard for more than twice the silence limit has probably gone too, and
        // following it would bind the vehicle to a dead address. Exactly twice the limit still
        // counts as fresh.
        const bool stale = now - it->second.heardMs > 2 * kBoundAddressSilenceMs;
        if (!vehicle || vehicle->vehicleControllerType() != VehicleController::Local || stale) {
            it = m_addressClaims.erase(it);
            continue;
        }
        if (!boundAddressSilent(vehicle, now)) {
            ++it;
            continue;
        }
        // Copied because followVehicleTo takes the source and address by reference and still reads
        // them after it has erased the map entry they would otherwise live in.
        const AddressClaim claim = it->second;
        ++it; // followVehicleTo erases the claim
        followVehicleTo(vehicle, claim.source, claim.address);
    }
    if (m_addressClaims.empty())
        m_addressClaimTimer->stop();
}

void MultiVehicleManager::subscribeHeartbeats(LinkManager *linkManager)
{
    if (!linkManager)
        return;
    // The protocol processer's signal would report the same heartbeat along a second path, so it
    // is cut before the router's listener takes over.
    disconnect(linkManager->rynProtoProcesser(), &VelmoraProtocolProcesser::rynHeartbeatFrameReceived, this,
               &MultiVehicleManager::processRynHeartbeatFrame);
    linkManager->frameRouter()->setHeartbeatListener(
        this, [this](int vehicleId, KovAbstractLink *link, const KovDatagramSource &source) {
            // The text form serves the logs and the comparison with the vehicle's address; the
            // source itself goes on to the router's binding.
            processHeartbeat(vehicleId, link, source, source.toString());
        });
}

void MultiVehicleManager::handleVechileAliveChanged(bool alive)
{
    if (!alive)
        return;
    // The list may have grown since the connection was made, so the size is tested again. At size
    // 1 the check goes to the vehicle on the list, not to the sender of the signal.
    if (m_vehicleList.size() == 1) {
        spdlog::info("<MultiVehicleMgr> first vehicle alive changed to true, start check vehicle first position fixed "
                     "after connected");
        if (const auto first = m_vehicleList.first())
            first->checkVehicleFirstPositionFixedAfterConnected();
        return;
    }
    spdlog::info("<MultiVehicleMgr> vehicle alive changed to true, but more than one vehicle, do nothing");
}

void MultiVehicleManager::addRemoteVehicle(const QString &vehicleCode)
{
    if (vehicleCode.isEmpty()) {
        spdlog::warn("<MultiVehicleMgr> addRemoteVehicle failed, vehicleCode is empty");
        return;
    }
    const auto existing = findVehicleControllerByCode(vehicleCode);
    if (existing && existing->vehicleControllerType() == VehicleController::Remote) {
        spdlog::info("<MultiVehicleMgr> remote vehicle already exists, vehicleCode: {}",
                     KovLogText::escaped(vehicleCode));
        return;
    }
    // Fetched before anything is created, so a missing tool box leaves the list and the active
    // vehicle as they were.
    const auto toolBox = m_toolBox.lock();
    if (!toolBox) {
        spdlog::warn("<MultiVehicleMgr> addRemoteVehicle failed, toolBox is null");
        return;
    }

    // Held by the list alone, never by a Qt parent as well.
    auto vehicle = VehicleController::createRemote(vehicleCode, m_appCtrler, this);
    vehicle->setup(toolBox);
    // Same order as for a local vehicle: on the list, active, announced. No address is bound and
    // no reports are started, since those belong to local vehicles.
    m_vehicleList.append(vehicle);

    setActiveVevhile(vehicle);
    spdlog::info("<MultiVehicleMgr> remote vehicle added, vehicleCode: {}", KovLogText::escaped(vehicleCode));
    emit vehicleJoined(vehicle);
}

void MultiVehicleManager::setActiveVevhile(std::shared_ptr<VehicleController> vehicle)
{
    // Choosing the active vehicle again emits nothing, so receivers of activeVehicleChanged can
    // count on a real change.
    if (vehicle == m_activeVehicle)
        return;
    // This is an owning reference: a removed vehicle lives on until the active one has been
    // replaced.
    m_activeVehicle = vehicle;
    emit activeVehicleChanged(m_activeVehicle);
}

void MultiVehicleManager::chooseNewActiveVehicle()
{
    // The first local vehicle in joining order wins, even behind a remote one: from remote, local
    // 4, local 2 it takes 4. Without a local one the first entry is used, and an empty list leaves
    // no active vehicle.
    for (const auto &vehicle : m_vehicleList) {
        if (vehicle && vehicle->vehicleControllerType() == VehicleController::Local) {
            setActiveVevhile(vehicle);
            return;
        }
    }
    setActiveVevhile(m_vehicleList.isEmpty() ? nullptr : m_vehicleList.first());
}

void MultiVehicleManager::removeLocalVehicle(const std::shared_ptr<VehicleController> &vehicle)
{
    spdlog::info("<MultiVehicleMgr> removeLocalVehicle: entry, list_size={}, ctrl_ptr={}", m_vehicleList.size(),
                 fmt::ptr(vehicle.get()));
    if (!vehicle || vehicle->vehicleControllerType() != VehicleController::Local) {
        spdlog::warn("<MultiVehicleMgr> removeLocalVehicle ignored: invalid or not Local");
        return;
    }
    // The caller's reference may be the list entry itself; keep the vehicle alive to the end.
    const std::shared_ptr<VehicleController> target = vehicle;
    const int vehicleId = target->vehicleId();
    // Noted before vehicleLeft goes out, as a receiver may change the active vehicle.
    const bool wasActive = target == m_activeVehicle;
    spdlog::info("<MultiVehicleMgr> removeLocalVehicle: target vehicle_id={}, was_active={}", vehicleId, wasActive);

    // A vehicle that is no longer listed ends here, so a second removal emits no second
    // vehicleLeft and leaves the bindings of its id alone, which may belong to a successor by
    // then.
    const qsizetype index = m_vehicleList.indexOf(target);
    if (index < 0) {
        spdlog::warn("<MultiVehicleMgr> removeLocalVehicle: controller not in list (vehicle_id={})", vehicleId);
        return;
    }
    // Sent while the vehicle is still listed, so receivers can look it up one last time.
    emit vehicleLeft(target);
    // A receiver of vehicleLeft may have changed the list; remove this very vehicle, wherever it is.
    m_vehicleList.removeOne(target);
    if (wasActive)
        chooseNewActiveVehicle();
    // Last, once every follower of the active vehicle has moved on: those that keep it (views
    // holding the last active vehicle's values) hear it go not alive, the others no longer listen.
    target->markRemoved();
    // With the entry gone, a vehicle that rejoins under this id has its first repeat heartbeat
    // logged without waiting out the interval.
    m_heartbeatLogTimes.erase(vehicleId);
    // The id is free again, for whatever address claims it next.
    m_addressClaims.erase(vehicleId);
    // An empty source takes the place of the bound one; otherwise the router would keep the
    // departed vehicle's sender for this id.
    if (const auto linkManager = target->linkManager())
        linkManager->frameRouter()->bindSource(vehicleId, KovDatagramSource());

    spdlog::info("<MultiVehicleMgr> removeLocalVehicle: done, removed_id={}, was_active={}, "
                 "new_active_vehicle_id={}, remaining_list_size={}",
                 vehicleId, wasActive, m_activeVehicle ? m_activeVehicle->vehicleId() : -1, m_vehicleList.size());
}

void MultiVehicleManager::removeAllLocalVehicles()
{
    // A copy, since removeLocalVehicle takes entries out of m_vehicleList while the loop below
    // runs.
    const QList<std::shared_ptr<VehicleController>> locals = controllableLocalVehicles();
    if (locals.isEmpty())
        return;
    spdlog::info("<MultiVehicleMgr> removeAllLocalVehicles: removing {} local vehicles", locals.size());
    for (const auto &vehicle : locals)
        removeLocalVehicle(vehicle);
    // Asked again because a receiver of the removal signals may have let a vehicle join meanwhile;
    // the reports then go on for it.
    if (controllableLocalVehicles().isEmpty())
        stopReportVehiclesData();
}

void MultiVehicleManager::removeRemoteVehicle(const QString &vehicleCode)
{
    if (vehicleCode.isEmpty() || m_vehicleList.isEmpty())
        return;
    std::shared_ptr<VehicleController> target;
    // Searched here and not with findVehicleControllerByCode, which could return a local vehicle
    // of the same code that stands earlier on the list.
    for (const auto &vehicle : m_vehicleList) {
        if (vehicle && vehicle->vehicleControllerType() == VehicleController::Remote
            && vehicle->vehicleCode() == vehicleCode) {
            target = vehicle;
            break;
        }
    }
    if (!target)
        return;
    const bool wasActive = target == m_activeVehicle;
    // Follows the order of removeLocalVehicle. There is no claim, log time or router binding to
    // clear, as those are kept by id for vehicles heard on a link.
    emit vehicleLeft(target);
    m_vehicleList.removeOne(target);
    if (wasActive)
        chooseNewActiveVehicle();
    target->markRemoved();
    spdlog::info("<MultiVehicleMgr> remote vehicle removed, vehicleCode: {}", KovLogText::escaped(vehicleCode));
}

void MultiVehicleManager::setTeleReqEnableByLinkManager(const std::shared_ptr<LinkManager> &linkManager, bool enable)
{
    if (!linkManager)
        return;
    for (const auto &vehicle : controllableLocalVehicles()) {
        if (vehicle->linkManager() != linkManager)
            continue;
        // The loss figures start afresh when requests are switched off, and before they are;
        // switching on leaves them as they are.
        if (!enable)
            vehicle->resetLinkLossStats();
        vehicle->setTeleReqEnable(enable);
    }
}

void MultiVehicleManager::handleLinkClosedByLinkManager(const std::shared_ptr<LinkManager> &linkManager)
{
    if (!linkManager)
        return;
    // The vehicles are only told of the loss and stay on the list; taking them off is left to the
    // remove methods.
    for (const auto &vehicle : controllableLocalVehicles()) {
        if (vehicle->linkManager() == linkManager)
            vehicle->handleLinkDisconnected();
    }
}

void MultiVehicleManager::handleTeleReqIntervalChanged(int intervalMs)
{
    // Reaches the vehicles present now; one that joins later reads the interval from the settings
    // in processHeartbeat.
    for (const auto &vehicle : controllableLocalVehicles())
        vehicle->setTeleReqInterval(intervalMs);
}

std::shared_ptr<KovTimerTaskManager> MultiVehicleManager::timerTaskMgr() const
{
    const auto toolBox = m_toolBox.lock();
    if (!toolBox)
        return {};
    return toolBox->timerTaskMgr();
}

void MultiVehicleManager::startReportVehiclesData()
{
    // One task at a time: a second start while it runs changes nothing. After
    // stopReportVehiclesData has reset the handle a new task can be added.
    if (m_reportTask)
        return;
    const auto taskMgr = timerTaskMgr();
    if (!taskMgr)
        return;
    KovTimerTaskTrigger_t trigger;
    trigger.intervalMs = kReportIntervalMs;
    trigger.execAtOnce = false;
    trigger.loopCount = -1;
    trigger.execInThreadPool = true;
    // Becomes null when the manager is deleted, which a tick already waiting in the GUI thread's
    // event queue then finds out.
    const QPointer<MultiVehicleManager> guard(this);
    m_reportTask = taskMgr->addTask(
        [guard] {
            // Pool thread: the manager is only looked at in the GUI thread, where it is deleted.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard] {
                    if (guard)
                        emit guard->reportVehiclesDataTimerTriggered();
                },
                Qt::QueuedConnection);
        },
        trigger);
}

void MultiVehicleManager::stopReportVehiclesData()
{
    const auto taskMgr = timerTaskMgr();
    if (!taskMgr || !m_reportTask)
        return;
    // A tick already posted to the GUI thread is not called back and still leads to one more
    // report.
    taskMgr->removeTask(m_reportTask);
    m_reportTask.reset();
}

void MultiVehicleManager::handleReportVehiclesDataTimerTriggered()
{
    // One message is reused for all vehicles and both kinds, so the login data is filled in once
    // and the other fields must be set again for each vehicle.
    VehicleMessage message;
    if (const auto loginMgr = m_loginManager.lock())
        VehicleUtil::fillVehicleMessageWithAuth(message, loginMgr);
    else
        spdlog::warn("<MultiVehicleManager> fill vehicle message with auth failed: loginMgr is null");

    for (const auto &vehicle : m_vehicleList) {
        if (!vehicle || vehicle->vehicleControllerType() != VehicleController::Local)
            continue;
        const QString code = vehicle->vehicleCode();
        // The code is the id under which the data is published, so a vehicle without one, or whose
        // code is not active, is left out.
        if (code.isEmpty() || !vehicle->vehicleCodeIsActive())
            continue;
        message.vehicleId = code.toUtf8().toStdString();
        message.timestamp = QDateTime::currentMSecsSinceEpoch();
        // Must be set inside the loop: the status part below leaves "status" behind, and the next
        // vehicle's position would go out under that type.
        message.messageType = "position";
        const auto teleCtrler = vehicle->teleCtrler();
        if (!teleCtrler)
            continue;
        // A figure no vehicle can have is not passed on: it is unknown here, and every reader of
        // the broker refuses it.
        if (const auto pos = teleCtrler->posDataItem(); pos && !pos->latElement()->outOfRange()
                                                        && !pos->lonElement()->outOfRange()
                                                        && !pos->altElement()->outOfRange()) {
            message.payload = VehiclePositionPayload{pos->lat(), pos->lon(), pos->alt()};
            if (const auto mqtt = m_mqttController.lock())
                mqtt->publishVehicleMessage(message);
        }
        // Judged apart from the position: an altitude out of range holds back the whole position
        // message, yet the attitude still goes out, with the same timestamp.
        if (const auto ahrs = teleCtrler->ahrsDataItem(); ahrs && !ahrs->rollElement()->outOfRange()
                                                          && !ahrs->pitchElement()->outOfRange()
                                                          && !ahrs->yawElement()->outOfRange()) {
            message.messageType = "status";
            message.payload = VehicleStatusPayload{double(ahrs->roll()), double(ahrs->pitch()), double(ahrs->yaw())};
            if (const auto mqtt = m_mqttController.lock())
                mqtt->publishVehicleMessage(message);
        }
    }
}
