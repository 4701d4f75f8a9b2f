/*
 * Keeps a local list of the user's vehicles in step with the backend and runs remote monitoring
 * for one vehicle at a time. List operations send an HTTP request and, on success, change
 * m_vehicleList in the callback before the response signal goes out; without a client they answer
 * kNoBackend at once. Monitoring registers a vehicle with the vehicle manager and subscribes to
 * its position and status over MQTT, and m_remoteMonitorVehicleCode then decides which incoming
 * messages are passed on. The tool box and the MQTT controller are held weakly, so they have to be
 * set first and kept alive elsewhere.
 */
#include "VelmoraCore/cloud/MyVehicleController.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/cloud/OskMqttController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraHttp/VelmoraHttp.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"
#include "KovCore/util/KovLogText.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace {

using json = nlohmann::json;

// An unusable entry is skipped without failing the rest. A missing or non-array "items" gives an
// empty list, which refreshVehicleList stores like any other result.
std::vector<std::shared_ptr<VehicleDataItem>> vehiclesFromReply(const json &data)
{
    std::vector<std::shared_ptr<VehicleDataItem>> vehicles;
    const auto items = data.find("items");
    if (items == data.end() || !items->is_array())
        return vehicles;
    for (const json &item : *items) {
        if (!item.is_object())
            continue;
        // A missing key and a value of another type both give an empty string, so get is called
        // only where it cannot throw for the type.
        const auto text = [&item](const char *key) {
            const auto it = item.find(key);
            return it != item.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        const QString code = text("vehicleCode");
        // Update and remove find entries by this code, so an entry without one is dropped. An
        // empty name is accepted.
        if (code.isEmpty())
            continue;
        int localId = 0;
        const auto id = item.find("vehicleLocalId");
        // The id stays 0 when it is absent or no integer; 7.0 counts as a floating-point number
        // and also leaves 0. The parser stores non-negative integers as unsigned and negative ones
        // as signed, hence the two reads.
        if (id != item.end() && id->is_number_integer())
            localId = id->is_number_unsigned() ? static_cast<int>(id->get<std::uint64_t>())
                                               : static_cast<int>(id->get<std::int64_t>());
        vehicles.push_back(std::make_shared<VehicleDataItem>(code, text("name"), localId));
    }
    return vehicles;
}

} // namespace

MyVehicleController::MyVehicleController(MultiVehicleManager *multiVehicleMgr, QObject *parent)
    : QObject(parent)
    , m_multiVehicleMgr(multiVehicleMgr)
{
    // A null manager ends construction with an exception, so whoever creates this object has to be
    // ready for one.
    if (!multiVehicleMgr) {
        static const char *const kText = "<MyVehicle> multiVehicleMgr is null, cannot create MyVehicleController";
        spdlog::error(kText);
        throw std::runtime_error(kText);
    }
    // Queued signal connections copy their arguments through Qt's meta-type system, which has to
    // know these types.
    qRegisterMetaType<std::shared_ptr<VehicleDataItem>>();
    qRegisterMetaType<RemoteVehicleBaseMessagePtr>();
}

MyVehicleController::~MyVehicleController() = default;

void MyVehicleController::setToolBox(const std::shared_ptr<OskToolBox> &toolBox)
{
    m_toolBox = toolBox;
}

void MyVehicleController::setMqttController(const std::shared_ptr<OskMqttController> &mqttController)
{
    m_mqttController = mqttController;
}

std::shared_ptr<VelmoraHttp> MyVehicleController::http(const char *what) const
{
    // The returned shared pointer keeps the client alive while the caller uses it, even if the
    // tool box goes away meanwhile. The argument completes the log sentence.
    const auto box = m_toolBox.lock();
    auto client = box ? box->http() : nullptr;
    if (!client)
        spdlog::warn("<MyVehicle> toolBox or http is null, cannot {}", what);
    return client;
}

void MyVehicleController::refreshVehicleList()
{
    const auto client = http("refresh vehicle list");
    if (!client) {
        emit refreshVehicleListResp(kNoBackend);
        return;
    }
    UserVehicleListReq request;
    request.page = 1;
    request.pageSize = kListPageSize;
    // The reply may come after this object is gone. The QPointer is null by then, so each callback
    // tests it before touching a member or emitting.
    const QPointer<MyVehicleController> self(this);
    client->getUserVehicleList(request, [self](int code, const std::shared_ptr<json> &data, int, int) {
        if (!self)
            return;
        // A failed call, or a success without a JSON object, leaves the previous list in place;
        // the signal carries the code either way.
        if (code == VelmoraHttpCode::Success && data && data->is_object())
            self->m_vehicleList = vehiclesFromReply(*data);
        emit self->refreshVehicleListResp(code);
    });
}

void MyVehicleController::addVehicle(const AddUserVehicleReq &request)
{
    const auto client = http("add vehicle");
    if (!client) {
        emit addVehicleResp(kNoBackend);
        return;
    }
    // Only the vehicle that is active right now can be added. The client is tested earlier, so
    // with neither present the answer is kNoBackend.
    const auto active = m_multiVehicleMgr ? m_multiVehicleMgr->activeVehicle() : nullptr;
    if (!active) {
        spdlog::warn("<MyVehicle> active vehicle is null, cannot add vehicle");
        emit addVehicleResp(kNoMatchingActiveVehicle);
        return;
    }
    const QString code = QString::fromStdString(request.vehicleCode);
    if (active->vehicleCode() != code) {
        spdlog::warn("<MyVehicle> current active vehicle's vehicleCode is not the same as the vehicleCode to add, "
                     "cannot add vehicle");
        emit addVehicleResp(kNoMatchingActiveVehicle);
        return;
    }
    const QString name = QString::fromStdString(request.name);
    // Used for the local item only, with 0 for "none" as in vehiclesFromReply; the request itself
    // goes out with its id unset.
    const int localId = request.vehicleLocalId.value_or(0);
    const QPointer<MyVehicleController> self(this);
    client->addUserVehicle(request, [self, code, name, localId](int result, const std::shared_ptr<json> &, int, int) {
        if (!self)
            return;
        if (result == VelmoraHttpCode::Success) {
            // The item is built from the request's values, as the reply's data is not read. It
            // joins the list before the signals, so a receiver of vehicleAdded already finds it
            // there, and addVehicleResp follows last.
            auto vehicle = std::make_shared<VehicleDataItem>(code, name, localId);
            self->m_vehicleList.push_back(vehicle);
            emit self->vehicleAdded(vehicle);
        }
        emit self->addVehicleResp(result);
    });
}

void MyVehicleController::updateVehicle(const QString &vehicleCode, const QString &name,
                                        std::optional<int> vehicleLocalId)
{
    const auto client = http("update vehicle");
    if (!client) {
        emit updateVehicleResp(kNoBackend, nullptr);
        return;
    }
    UpdateUserVehicleReq request;
    request.vehicleCode = vehicleCode.toStdString();
    request.vehicleLocalId = vehicleLocalId;
    request.name = name.toStdString();
    const QPointer<MyVehicleController> self(this);
    client->updateUserVehicle(
        request, [self, vehicleCode, name, vehicleLocalId](int result, const std::shared_ptr<json> &, int, int) {
            if (!self)
                return;
            if (result != VelmoraHttpCode::Success) {
                emit self->updateVehicleResp(result, nullptr);
                return;
            }
            // Searched when the reply arrives rather than before sending, because a refresh or a
            // removal may have changed the list in between.
            const auto &list = self->m_vehicleList;
            const auto found = std::find_if(list.begin(), list.end(), [&vehicleCode](const auto &vehicle) {
                return vehicle->vehicleCode() == vehicleCode;
            });
            // The backend accepted the change but the list has no such vehicle: receivers get a
            // success code with a null item and must allow for that.
            if (found == list.end()) {
                emit self->updateVehicleResp(result, nullptr);
                return;
            }
            // Held here: a receiver of the item's signals may refresh the list meanwhile.
            const std::shared_ptr<VehicleDataItem> vehicle = *found;
            vehicle->setName(name);
            // Without an id the item keeps its old one and only the name changes.
            if (vehicleLocalId)
                vehicle->setVehicleLocalId(*vehicleLocalId);
            emit self->updateVehicleResp(result, vehicle);
        });
}

void MyVehicleController::removeVehicle(const QString &vehicleCode)
{
    const auto client = http("remove vehicle");
    if (!client) {
        emit removeVehicleResp(kNoBackend, vehicleCode);
        return;
    }
    DeleteUserVehicleReq request;
    request.vehicleCode = vehicleCode.toStdString();
    const QPointer<MyVehicleController> self(this);
    client->deleteUserVehicle(request, [self, vehicleCode](int result, const std::shared_ptr<json> &, int, int) {
        if (!self)
            return;
        if (result == VelmoraHttpCode::Success) {
            // Drops every entry with this code, and finding none is no error. The list is already
            // shortened when the signal goes out; on failure it stays whole.
            auto &list = self->m_vehicleList;
            list.erase(
                std::remove_if(list.begin(), list.end(),
                               [&vehicleCode](const auto &vehicle) { return vehicle->vehicleCode() == vehicleCode; }),
                list.end());
        }
        emit self->removeVehicleResp(result, vehicleCode);
    });
}

void MyVehicleController::requestAssociatedVehicleEmailCaptcha(const QString &email)
{
    const auto client = http("request vehicle email captcha");
    if (!client) {
        emit associatedVehicleEmailCaptchaResp(kNoBackend);
        return;
    }
    const QPointer<MyVehicleController> self(this);
    client->requestEmailCaptcha(email.toStdString(), "associate-vehicle",
                                [self](int result, const std::shared_ptr<json> &, int, int) {
                                    if (self)
                                        emit self->associatedVehicleEmailCaptchaResp(result);
                                });
}

void MyVehicleController::subscribeVehicle(const QString &vehicleCode)
{
    Q_UNUSED(vehicleCode)
    // The backend offers no call for it: only a missing backend client is answered.
    if (!http("subscribe vehicle"))
        emit subscribeVehicleResp(kNoBackend);
}

void MyVehicleController::activateRemoteMonitor(const QString &vehicleCode)
{
    if (vehicleCode.isEmpty()) {
        spdlog::warn("<MyVehicle> activateRemoteMonitor failed, vehicleCode is empty");
        return;
    }
    // Tested before the manager or the subscriptions see the code. The rejected text may hold any
    // characters, so it is escaped for the log.
    if (!OskMqttController::isValidTopicSegment(vehicleCode)) {
        spdlog::warn("<MyVehicle> activateRemoteMonitor failed, vehicleCode is not a valid topic segment: {}",
                     KovLogText::escaped(vehicleCode));
        return;
    }
    if (!m_multiVehicleMgr) {
        spdlog::warn("<MyVehicle> activateRemoteMonitor failed, multiVehicleMgr is null");
        return;
    }
    // Going from A to B ends A first, so receivers see A turn false before B turns true. The same
    // code again skips this and repeats the steps below.
    if (!m_remoteMonitorVehicleCode.isEmpty() && m_remoteMonitorVehicleCode != vehicleCode)
        deactivateRemoteMonitor();
    const auto mqtt = m_mqttController.lock();
    if (!mqtt) {
        spdlog::warn("<MyVehicle> activateRemoteMonitor failed, mqttController is null, vehicleCode: {}",
                     KovLogText::escaped(vehicleCode));
        return;
    }
    // The checks that can return come earlier, so none of them leaves a vehicle registered
    // halfway. The code is stored last, and until then handleRemoteVehicleMessage drops messages
    // for it.
    m_multiVehicleMgr->addRemoteVehicle(vehicleCode);
    mqtt->subscribeVehiclePosition(vehicleCode);
    mqtt->subscribeVehicleStatus(vehicleCode);
    m_remoteMonitorVehicleCode = vehicleCode;
    spdlog::info("<MyVehicle> remote monitor activated, vehicleCode: {}", KovLogText::escaped(vehicleCode));
    emit remoteMonitorStateChanged(vehicleCode, true);
}

void MyVehicleController::deactivateRemoteMonitor()
{
    if (m_remoteMonitorVehicleCode.isEmpty())
        return;
    // A copy, because the member is cleared before the signal that still has to name the vehicle.
    const QString code = m_remoteMonitorVehicleCode;
    if (m_multiVehicleMgr)
        m_multiVehicleMgr->removeRemoteVehicle(code);
    // With the MQTT controller gone the unsubscribing is skipped, but the monitor still ends.
    if (const auto mqtt = m_mqttController.lock()) {
        mqtt->unsubscribeVehiclePosition(code);
        mqtt->unsubscribeVehicleStatus(code);
    }
    spdlog::info("<MyVehicle> remote monitor deactivated, vehicleCode: {}", KovLogText::escaped(code));
    // Cleared before the signal, so a receiver that activates another vehicle from its slot starts
    // from the idle state.
    m_remoteMonitorVehicleCode.clear();
    emit remoteMonitorStateChanged(code, false);
}

void MyVehicleController::handleRemoteVehicleMessage(RemoteVehicleBaseMessagePtr msg)
{
    if (!msg || !m_multiVehicleMgr)
        return;
    const QString code = QString::fromStdString(msg->vehicleCode);
    // Messages for another vehicle, such as late ones after a switch, are dropped. The empty test
    // is needed as well: with no monitor active the stored code is empty, and a message without a
    // code would match it.
    if (code.isEmpty() || code != m_remoteMonitorVehicleCode)
        return;
    // When the manager has no controller for the code, the message is dropped without a log line.
    if (const auto vehicle = m_multiVehicleMgr->findVehicleControllerByCode(code))
        vehicle->handleRemoteVehicleMessage(msg);
}
