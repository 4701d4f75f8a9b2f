#pragma once

// What the telemetry view tests share: answering the modal element selection from a timer, a
// simulated vehicle on a loopback UDP link of the real application controller, and a paint
// device that records the texts drawn on it.

#include "app/telemetry/RynTeleDataElementsListWidget.h"
#include "app/telemetry/RynTeleDataElementsSelectDialog.h"

#include "tests/app/telemetry/ImpossibleFigures.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextItem>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace TeleViewsTest {

constexpr int kWaitMs = 10000;

inline OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}
inline MultiVehicleManager *vehicleMgr()
{
    return appCtrl()->multiVehicleMgr();
}

// The tile of an element id in the dialog; null when no tab has it.
inline QListWidgetItem *tile(RynTeleDataElementsSelectDialog *dialog, int eid,
                             RynTeleDataElementsListWidget **owner = nullptr)
{
    for (RynTeleDataElementsListWidget *list : dialog->elementsListWidgets()) {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(RynTeleDataElementsListWidget::kElementIdRole).toInt() == eid) {
                if (owner)
                    *owner = list;
                return list->item(i);
            }
        }
    }
    return nullptr;
}

// What a click on a tile's check box does: the state flips, then the list reports the click.
inline void clickCheckBox(RynTeleDataElementsSelectDialog *dialog, int eid)
{
    RynTeleDataElementsListWidget *list = nullptr;
    QListWidgetItem *item = tile(dialog, eid, &list);
    QVERIFY(item);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    emit list->itemClicked(item);
}

// The next selection dialog to open gets `act` and is then confirmed or cancelled. Returns a
// flag that tells whether a dialog was met.
inline std::shared_ptr<bool> answerNextSelectDialog(std::function<void(RynTeleDataElementsSelectDialog *)> act,
                                                    bool confirm)
{
    auto met = std::make_shared<bool>(false);
    auto *poll = new QTimer(qApp);
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, met, deadline, act, confirm] {
        auto *dialog = qobject_cast<RynTeleDataElementsSelectDialog *>(QApplication::activeModalWidget());
        if (!dialog && deadline->elapsed() < kWaitMs)
            return;
        poll->deleteLater();
        poll->stop();
        if (!dialog)
            return;
        *met = true;
        if (act)
            act(dialog);
        (confirm ? dialog->confirmButton() : dialog->cancelButton())->click();
    });
    poll->start(5);
    return met;
}

// The application's own link on a free loopback port, with simulated vehicles that answer the
// station's telemetry requests.
class LoopbackVehicles
{
public:
    // A link that did not open leaves the port 0, on which no vehicle starts.
    LoopbackVehicles() : m_port(SimVehicleLink::openUdpLink()) {}
    ~LoopbackVehicles()
    {
        m_sims.clear();
        appCtrl()->disconnectFromActiveLinkMgr();
    }

    SimVehicle *start(quint8 id)
    {
        auto sim = std::make_unique<SimVehicle>(id);
        sim->setHeartbeatIntervalMs(100);
        sim->setAnswerTelemetryRequests(true);
        if (!sim->startUdp(QHostAddress::LocalHost, m_port))
            return nullptr;
        m_sims.push_back(std::move(sim));
        return m_sims.back().get();
    }

    static std::shared_ptr<VehicleController> waitVehicle(int id)
    {
        std::shared_ptr<VehicleController> vehicle;
        const auto known = [&] { return (vehicle = vehicleMgr()->findVehicleControllerById(id)) != nullptr; };
        return QTest::qWaitFor(known, kWaitMs) ? vehicle : nullptr;
    }

private:
    quint16 m_port;
    std::vector<std::unique_ptr<SimVehicle>> m_sims;
};

// Records every text drawn on it with the pen colour it was drawn in.
class TextRecordingDevice : public QPaintDevice
{
public:
    struct Text
    {
        QString text;
        QColor color;
        QPointF position;
    };

    explicit TextRecordingDevice(QSize size) : m_engine(this), m_size(size) {}
    ~TextRecordingDevice() override = default;

    QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&m_engine); }
    QList<Text> texts;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(TextRecordingDevice *device) : QPaintEngine(QPaintEngine::AllFeatures), m_device(device) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & QPaintEngine::DirtyPen)
                m_pen = state.pen();
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            m_device->texts.append({item.text(), m_pen.color(), p});
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        Type type() const override { return QPaintEngine::User; }

    private:
        TextRecordingDevice *m_device;
        QPen m_pen;
    };

    Engine m_engine;
    QSize m_size;
};

} // namespace TeleViewsTest
