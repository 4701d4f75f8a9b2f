/*
 * Joins the card model, view and delegate into one widget and connects them to the stored choice
 * of elements and the active vehicle. The chosen ids go from the file, or from the selection
 * dialog, into the model, whose row signals become countChanged and so show or hide the hint.
 * Vehicle changes hand the controller to the model and are reduced to one stale flag in the
 * delegate. The constructor makes the parts first, loads the ids next and connects the row signals
 * last.
 */
#include "app/telemetry/CustomTeleDataListWidget.h"

#include "app/telemetry/CustomTeleDataListView.h"
#include "app/telemetry/CustomTeleDataListViewDelegate.h"
#include "app/telemetry/RynTeleDataElementsSelectDialog.h"
#include "app/telemetry/TeleViewActiveVehicle.h"

#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovWholeFile.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <limits>

CustomTeleDataListWidget::CustomTeleDataListWidget(QWidget *parent) : KovWidget(parent)
{
    setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);

    m_model = new CustomTeleDataListModel(this);
    // The application or its tool box may be absent; the model is then left without an item box.
    if (OskApplication *app = oskApp(); app && app->toolBox())
        m_model->setTeleDataItemBox(app->toolBox()->teleDataItemBox());

    m_delegate = new CustomTeleDataListViewDelegate(this);
    m_delegate->applyStyleConfigColors();

    m_view = new CustomTeleDataListView(this);
    m_view->setObjectName(QStringLiteral("customTeleDataListView"));
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);
    layout->addWidget(m_view);

    m_hintLabel = new QLabel(tr("双击可添加数据"), this);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setObjectName(QStringLiteral("nonDataPlaceHolderLabel"));
    centerHintLabel();

    const QList<RynTeleDataElement::TeleElementId> ids = loadElementIds();
    if (!ids.isEmpty()) {
        m_model->setTeleDataEids(ids);
        // The row signals are not connected yet, so this first fill does not reach the hint
        // through countChanged and it is hidden by hand.
        m_hintLabel->hide();
    }
    TeleViewActiveVehicle::follow(this, &CustomTeleDataListWidget::handleActiveVehicleChanged);
    // Sets the flag for the starting state: the delegate begins as not stale, which would be wrong
    // while no vehicle is active.
    refreshStale();
    connect(m_view, &CustomTeleDataListView::mouseDoubleClicked, this,
            &CustomTeleDataListWidget::onCusTeleDataListViewDoubleClicked);
    // These signals come after the model has changed, so rowCount already gives the new number
    // when it is read.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CustomTeleDataListWidget::emitCountChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CustomTeleDataListWidget::emitCountChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CustomTeleDataListWidget::emitCountChanged);
    connect(this, &CustomTeleDataListWidget::countChanged, this,
            &CustomTeleDataListWidget::handleTeleDataListCountChanged);
}

CustomTeleDataListWidget::~CustomTeleDataListWidget() = default;

void CustomTeleDataListWidget::openElementsSelectDialog()
{
    RynTeleDataElementsSelectDialog dialog(m_model->teleDataEids(), this);
    // Cancelling leaves both the model and the file untouched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QList<RynTeleDataElement::TeleElementId> ids = dialog.selectedElementIds();
    // The cards change before the file is written, so a failed write still leaves the new choice
    // in use.
    m_model->setTeleDataEids(ids);
    saveElementIds(ids);
}

QString CustomTeleDataListWidget::elementIdsFilePath()
{
    return OskSettings::getInstance()->getSubPathInAppCache(QStringLiteral("/configs"), true) + QLatin1Char('/')
           + QLatin1String(kFileName);
}

void CustomTeleDataListWidget::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    // With no vehicle active (the link was closed, say) the cards keep the last vehicle's
    // elements, so they keep their names, but their values rest as for a lost vehicle.
    m_hasActiveVehicle = vehicleCtrler != nullptr;
    // The connection and the model are renewed only when this reports that m_vehicle was taken
    // over. With no new vehicle the model keeps the controller it has.
    if (TeleViewActiveVehicle::take(m_vehicle, std::move(vehicleCtrler), this)) {
        connect(m_vehicle.get(), &VehicleController::vehicleAliveChanged, this,
                &CustomTeleDataListWidget::handleVehicleAliveChanged);
        m_model->setActiveVehicleCtrler(m_vehicle);
    }
    refreshStale();
}

void CustomTeleDataListWidget::handleVehicleAliveChanged(bool)
{
    // The signal's argument is not used; the state is worked out afresh from m_vehicle, so this
    // and a vehicle change follow one rule.
    refreshStale();
}

void CustomTeleDataListWidget::refreshStale()
{
    // m_vehicle can still point to the last vehicle after it has gone, so its liveness alone is
    // not enough.
    const bool stale = !m_hasActiveVehicle || !TeleViewActiveVehicle::isLive(m_vehicle);
    if (stale == m_delegate->isStale())
        return;
    m_delegate->setStale(stale);
    // The flag is not model data, so no dataChanged would arrive for it and the old values would
    // stay on screen. The viewport is updated because an item view paints its items there.
    m_view->viewport()->update();
}

void CustomTeleDataListWidget::onCusTeleDataListViewDoubleClicked(QMouseEvent *)
{
    openElementsSelectDialog();
}

void CustomTeleDataListWidget::handleTeleDataListCountChanged(int c)
{
    m_hintLabel->setVisible(c == 0);
}

void CustomTeleDataListWidget::resizeEvent(QResizeEvent *event)
{
    KovWidget::resizeEvent(event);
    centerHintLabel();
}

// Reads the ids in file order and keeps duplicates. A file that is missing, too large, nested too
// deeply or not of the expected form gives an empty list, while a bad entry inside a good array is
// skipped alone.
QList<RynTeleDataElement::TeleElementId> CustomTeleDataListWidget::loadElementIds()
{
    QList<RynTeleDataElement::TeleElementId> ids;
    const KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(elementIdsFilePath(), kMaxFileSize);
    // The depth is checked on the raw bytes before they are parsed, so that deep nesting is
    // refused before a value tree is built.
    if (!read.ok() || !KovInputLimits::jsonDepthWithin(read.data))
        return ids;
    const QByteArray &bytes = read.data;
    // The last argument turns exceptions off; broken JSON comes back as a discarded value, tested
    // next.
    const nlohmann::json root = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return ids;
    const auto member = root.find("elementIds");
    if (member == root.end() || !member->is_array())
        return ids;
    for (const nlohmann::json &entry : *member) {
        // Fractions, texts and other kinds are no ids; neither is a number no id can reach.
        if (entry.is_number_unsigned()) {
            const auto value = entry.get<std::uint64_t>();
            if (value <= std::uint64_t(std::numeric_limits<qint32>::max()))
                ids.append(RynTeleDataElement::TeleElementId(qint32(value)));
        } else if (entry.is_number_integer()) {
            const auto value = entry.get<std::int64_t>();
            if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max())
                ids.append(RynTeleDataElement::TeleElementId(qint32(value)));
        }
    }
    return ids;
}

// Writes the whole list each time, so ids 3 and 7 give {"elementIds":[3,7],"version":1}. An empty
// list is written as an empty array, which the next start reads as no choice.
void CustomTeleDataListWidget::saveElementIds(const QList<RynTeleDataElement::TeleElementId> &ids)
{
    nlohmann::json root = nlohmann::json::object();
    nlohmann::json array = nlohmann::json::array();
    for (RynTeleDataElement::TeleElementId id : ids)
        array.push_back(qint32(id));
    root["elementIds"] = std::move(array);
    root["version"] = 1;
    const std::string text = root.dump();

    // Replaced whole or not at all: a crash or a full disk keeps the previous choice, and the
    // operator hears that this one is only in use until the station closes.
    const QString path = elementIdsFilePath();
    const KovWholeFile::Result written = KovWholeFile::replace(path, QByteArray::fromStdString(text));
    if (!written.ok()) {
        // Both texts are escaped for the log, so control characters in a path cannot break up the
        // log line.
        spdlog::warn("<CustomTeleList> cannot write the chosen elements, file: {}, error: {}",
                     KovLogText::escaped(path), KovLogText::escaped(written.errorString));
        KovToast::showText(tr("自定义遥测数据未保存：%1").arg(written.errorString));
    }
}

void CustomTeleDataListWidget::centerHintLabel()
{
    // The label is in no layout, so it has to take the size of its text before its position is
    // worked out. In a widget 300 wide, a label of 100 goes to x = 100.
    m_hintLabel->adjustSize();
    m_hintLabel->move((width() - m_hintLabel->width()) / 2, (height() - m_hintLabel->height()) / 2);
}

void CustomTeleDataListWidget::emitCountChanged()
{
    emit countChanged(m_model->rowCount());
}
