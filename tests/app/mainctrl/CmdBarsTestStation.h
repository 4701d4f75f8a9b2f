#pragma once

// What the command bar tests share: the application's own UDP link on a free loopback port with
// simulated vehicles joined to it, short acknowledgement waits, the payloads the flight commands
// carry, and answers to the modal parameter dialogs.

#include "app/mainctrl/RynCmdParamsDialog.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/settings/OskControlDisplayMode.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "tests/support/FastRequestTimings.h"
#include "VelmoraVehicleSim/FramePayload.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <initializer_list>
#include <memory>
#include <vector>

namespace CmdBarsTest {

constexpr int kWaitMs = 10000;

inline OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}
inline MultiVehicleManager *vehicleMgr()
{
    return appCtrl()->multiVehicleMgr();
}

// Each send's wait for its acknowledgement: short where a test waits out silence, long enough
// elsewhere that a loaded machine never turns an answer into a resend.
inline void setAnswerWaitMs(const std::shared_ptr<VehicleController> &vehicle, quint32 ms)
{
    vehicle->setRequestTimings(fastRequestTimings(ms));
}

class Station
{
public:
    bool open()
    {
        m_port = SimVehicleLink::openUdpLink();
        return m_port != 0;
    }

    // Starts a vehicle that answers telemetry requests and waits until it is the active vehicle.
    SimVehicle *join(quint8 id)
    {
        auto sim = std::make_unique<SimVehicle>(id);
        sim->setAnswerTelemetryRequests(true);
        const auto vehicle = SimVehicleLink::joinSimVehicle(*sim, m_port);
        if (!vehicle)
            return nullptr;
        setAnswerWaitMs(vehicle, 2000);
        m_sims.push_back(std::move(sim));
        return m_sims.back().get();
    }

    void close()
    {
        for (auto &sim : m_sims)
            sim->stop();
        SimVehicleLink::closeLink();
        m_sims.clear();
    }

private:
    quint16 m_port = 0;
    std::vector<std::unique_ptr<SimVehicle>> m_sims;
};

inline std::shared_ptr<VehicleController> vehicleOf(const SimVehicle *sim)
{
    return vehicleMgr()->findVehicleControllerById(sim->vehicleId());
}

// The payload of the vehicle's last frame of that message; empty when none came.
inline QByteArray lastPayload(const SimVehicle &sim, quint8 msgId)
{
    const auto frames = sim.receivedFrames(msgId);
    return frames.isEmpty() ? QByteArray() : payloadOf(*frames.last());
}

// What the operator did in the last parameter dialog and what it showed.
struct DialogRecord
{
    int shown = 0;
    QString title;
    int result = -1;
    int refusedField = -1; // the field marked refused, -1 for none
    QString message;       // the tool tip shown at it
};

// The next parameter dialogs get `texts` in their fields (in row order; fewer texts leave the
// rest untouched) and are confirmed or cancelled. A refused confirmation leaves the dialog open,
// so the operator then cancels it, as a person would.
inline std::shared_ptr<DialogRecord> answerDialogs(const QStringList &texts, bool confirm = true)
{
    auto record = std::make_shared<DialogRecord>();
    RynCmdParamsDialog::setTestRunner([record, texts, confirm](RynCmdParamsDialog &dialog) {
        ++record->shown;
        record->title = dialog.windowTitle();
        const auto fields = dialog.findChildren<KovUnitLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < texts.size() && i < fields.size(); ++i)
            fields.at(i)->setText(texts.at(i));
        (confirm ? dialog.confirmButton() : dialog.cancelButton())->click();
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i)->property("inputInvalid").toBool()) {
                record->refusedField = i;
                record->message = QToolTip::text();
                break;
            }
        }
        if (dialog.result() != QDialog::Accepted)
            dialog.reject();
        record->result = dialog.result();
        return dialog.result();
    });
    return record;
}

// Every test starts in single display mode with quiet vehicles that answer every command at once,
// no toast recorded and the parameter dialogs confirmed untouched.
inline void resetForTest(std::initializer_list<SimVehicle *> sims)
{
    for (SimVehicle *sim : sims) {
        if (!sim)
            continue;
        sim->clearScript();
        sim->clearReceived();
        setAnswerWaitMs(vehicleOf(sim), 2000);
    }
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
    KovToast::resetTestRecord();
    answerDialogs({});
}

inline void cleanupTest()
{
    RynCmdParamsDialog::setTestRunner({});
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
}

using RespSignal = void (VehicleController::*)(int);

inline RespSignal respOf(quint8 msgId)
{
    switch (msgId) {
    case RynProtoMsgId::TakeOff: return &VehicleController::takeoffResp;
    case RynProtoMsgId::Suspend: return &VehicleController::suspendResp;
    case RynProtoMsgId::Resume: return &VehicleController::resumeResp;
    case RynProtoMsgId::Land: return &VehicleController::landResp;
    default: return &VehicleController::returnHomeResp;
    }
}

inline QByteArray takeOffPayload(quint16 height, quint8 speed)
{
    QByteArray bytes;
    bytes.append(char(height & 0xFF)).append(char(height >> 8)).append(char(speed));
    return bytes;
}

} // namespace CmdBarsTest
