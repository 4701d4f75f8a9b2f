/*
 * Shows the basic parameters as a form and moves them between the widgets, the vehicle's data item
 * and the wire. Two tables, one for number edits and one for combo boxes, drive building, filling,
 * writing and the JSON form, so a field's key, wire slot and grid place are set in one row. After
 * a read, refreshFromDataItem copies the data item into the widgets. A write converts the edits,
 * fills the wire by slot, asks before an id change, then updates the data item and sends. The form
 * has to be built before it is filled, and filled before its signals are connected.
 */
#include "app/params/RynBasicParamsPanel.h"

#include "app/map/RynTypeIconPath.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovImage.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/common/KovWidgetEnums.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynBasicParamsDataItem.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

// The order is shared with the sections array in buildForm, which is indexed by these values;
// SectionCount has to stay last, as it sizes that array and the grids.
enum Section { Install, Id, Fence, Filter, Flight, Protection, Reserved, SectionCount };

// How a value of the data item is shown in its edit.
enum class Shown { Fixed2, Fixed1, Shortest, Integer };

enum class EditKind { Unit, Plain, ByteValidated };

using Getter = std::function<double(const RynBasicParamsDataItem &)>;
using Setter = std::function<void(RynBasicParamsDataItem &, double)>;

struct NumericField
{
    // Looks the field up in m_edits, itemAccess and the JSON object. It has to match a name in
    // RYN_BASIC_PARAMS_FIELDS: for an unknown key itemAccess yields an empty function, and calling
    // that throws.
    const char *key;
    const char *label;
    EditKind kind;
    const char *unit;
    // Goes to m_rangeFields with the edit and governs its conversion to a wire integer. Rows shown
    // as Integer have 1 as the second value, Fixed1 rows 10 and Fixed2 rows 100; write depends on
    // the 1, because it stores an Integer row's wire value in the data item unscaled.
    RynProtoScaledLimit limit;
    Shown shown;
    // Index into the wire. The numeric and combo tables together take slots 0 to 28 once each, so
    // a new row needs a free slot and a removed one leaves its slot unwritten.
    int slot;
    Section section;
    int row;
    // The label's column; the edit goes into column + 1, so labels sit in even columns.
    int column;
};

struct ComboField
{
    const char *key;
    const char *label;
    int slot;
    // Given to jsonInt as the fallback in fromJson: 1 for rynType, 0 for the others.
    int defaultData;
    Section section;
    int row;
    int column;
};

constexpr RynProtoWireType I8 = RYNPROTO_WIRE_TYPE_INT8;
constexpr RynProtoWireType U8 = RYNPROTO_WIRE_TYPE_UINT8;
constexpr RynProtoWireType I16 = RYNPROTO_WIRE_TYPE_INT16;
constexpr RynProtoWireType U16 = RYNPROTO_WIRE_TYPE_UINT16;

// In wire slot order, which is also the order the write converts them in.
const QVector<NumericField> &numericFields()
{
    // One field a row, in the columns of NumericField.
    // clang-format off
    static const QVector<NumericField> fields = {
        {"ahrsX", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "IMU_X:"), EditKind::Unit, "m", {I16, 100, -1000, 1000}, Shown::Fixed2, 0, Install, 0, 0},
        {"ahrsY", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "IMU_Y:"), EditKind::Unit, "m", {I16, 100, -1000, 1000}, Shown::Fixed2, 1, Install, 1, 0},
        {"ahrsZ", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "IMU_Z:"), EditKind::Unit, "m", {I8, 100, -100, 100}, Shown::Fixed2, 2, Install, 2, 0},
        {"gpsX", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "GPS_X:"), EditKind::Unit, "m", {I16, 100, -1000, 1000}, Shown::Fixed2, 3, Install, 0, 2},
        {"gpsY", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "GPS_Y:"), EditKind::Unit, "m", {I16, 100, -1000, 1000}, Shown::Fixed2, 4, Install, 1, 2},
        {"gpsZ", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "GPS_Z:"), EditKind::Unit, "m", {I8, 100, -100, 100}, Shown::Fixed2, 5, Install, 2, 2},
        {"vol1", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "一级报警电压:"), EditKind::Unit, "V", {U8, 10, 0, 50}, Shown::Fixed1, 6, Protection, 1, 0},
        {"vol2", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "二级报警电压:"), EditKind::Unit, "V", {U8, 10, 0, 50}, Shown::Fixed1, 7, Protection, 2, 0},
        {"maxFlyAlt", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "最大飞行高度:"), EditKind::Unit, "m", {U16, 1, 0, 6000}, Shown::Integer, 10, Fence, 0, 0},
        {"maxHorDistance", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "最大水平飞行距离:"), EditKind::Unit, "m", {U16, 1, 0, 65000}, Shown::Integer, 11, Fence, 1, 0},
        {"maxHorSpeed", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "最大水平飞行速度:"), EditKind::Unit, "m/s", {U16, 100, 0, 6000}, Shown::Fixed2, 12, Flight, 1, 0},
        {"maxVerSpeed", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "最大爬升速度:"), EditKind::Unit, "m/s", {U16, 100, 0, 6000}, Shown::Fixed2, 13, Flight, 0, 0},
        {"circleRadius", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "兴趣点半径:"), EditKind::Unit, "", {I16, 100, 0, 3600}, Shown::Shortest, 16, Flight, 3, 0},
        {"vehicleId", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "ID:"), EditKind::ByteValidated, "", {U8, 1}, Shown::Integer, 19, Id, 0, 0},
        {"accelCutoffFreqHz", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "加速度截止频率:"), EditKind::Unit, "Hz", {U8, 1}, Shown::Integer, 20, Filter, 0, 0},
        {"angularRateCutoffFreqHz", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "角速度截止频率:"), EditKind::Unit, "Hz", {U8, 1}, Shown::Integer, 21, Filter, 1, 0},
        {"dualAntennaInstallAngleDeg", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "双天线角度:"), EditKind::Unit, "°", {I16, 10}, Shown::Fixed1, 22, Install, 0, 4},
        {"lithiumBatteryCellCount", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "电池节数:"), EditKind::ByteValidated, "", {U8, 1}, Shown::Integer, 23, Protection, 0, 0},
        {"returnAltitudeM", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "返航高度:"), EditKind::Unit, "m", {I16, 10}, Shown::Fixed1, 24, Flight, 2, 0},
        {"yawRateLimitDegS", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "航向角速率限制(°/s):"), EditKind::Plain, "", {I16, 1, 0, 60}, Shown::Integer, 26, Reserved, 0, 0},
        {"pitchRollMaxAngleLimitDeg", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "俯仰滚转最大角度限制(°):"), EditKind::Plain, "", {I16, 1, 0, 80}, Shown::Integer, 27, Reserved, 1, 0},
        {"reservedParam3", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "预留3:"), EditKind::Plain, "", {I16, 1}, Shown::Integer, 28, Reserved, 2, 0},
    };
    // clang-format on
    return fields;
}

// Built once, on first use. The labels are stored untranslated and go through tr() in addLabel, so
// the context named in QT_TRANSLATE_NOOP has to be this class's name.
const QVector<ComboField> &comboFields()
{
    static const QVector<ComboField> fields = {
        {"rynType", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "飞行器类型:"), 8, 1, Flight, 0, 2},
        {"lowPowerProteStrategy", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "一级低电保护:"), 9, 0, Protection, 0, 2},
        {"workMode", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "工作模式:"), 14, 0, Flight, 1, 2},
        {"protocolType", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "协议类型:"), 15, 0, Flight, 2, 2},
        {"linkProteStrategy", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "链路丢失保护:"), 17, 0, Protection, 3, 2},
        {"lowPowerProteStrategy2", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "二级低电保护:"), 18, 0, Protection, 1, 2},
        {"rcSignalAbnormalProtect", QT_TRANSLATE_NOOP("RynBasicParamsPanel", "RC信号丢失保护:"), 25, 0, Protection, 2,
         2},
    };
    return fields;
}

// The data item's members by key, read and written as doubles: floats from the edits' texts,
// integers from their wire values or the combo boxes' data (cut to the member's width).
const QHash<QString, std::pair<Getter, Setter>> &itemAccess()
{
    // Filled once by expanding the field list: for each member, its name as text becomes the key,
    // and the two lambdas call its getter and setter.
    static const QHash<QString, std::pair<Getter, Setter>> access = [] {
        QHash<QString, std::pair<Getter, Setter>> map;
#define RYN_BASIC_ACCESS(type, name, Name)                                                                             \
    map.insert(QStringLiteral(#name),                                                                                  \
               {[](const RynBasicParamsDataItem &item) { return double(item.name()); },                                \
                [](RynBasicParamsDataItem &item, double value) { item.set##Name(static_cast<type>(value)); }});
        RYN_BASIC_PARAMS_FIELDS(RYN_BASIC_ACCESS)
#undef RYN_BASIC_ACCESS
        return map;
    }();
    return access;
}

QString shownText(double value, Shown shown)
{
    // 1.5 becomes 1.50 under Fixed2 and stays 1.5 under Shortest, which keeps up to six
    // significant digits and no trailing zeros; that also hides float noise, so 0.1f shows as 0.1.
    switch (shown) {
    case Shown::Fixed2: return QString::number(value, 'f', 2);
    case Shown::Fixed1: return QString::number(value, 'f', 1);
    case Shown::Shortest: return QString::number(value, 'g', 6);
    case Shown::Integer: break;
    }
    // The cast drops any fraction and keeps large numbers out of exponent form, which the default
    // for doubles would use from seven digits on.
    return QString::number(qint64(value));
}

void selectData(QComboBox *combo, int data)
{
    // A value without an entry gives -1 and leaves the choice as it was; setCurrentIndex(-1) would
    // clear it.
    const int index = combo->findData(data);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

// Width-bound picture size: the image's own aspect, or a square when it has none.
QSize scaledSize(const QImage &image, int width)
{
    if (image.isNull() || image.width() <= 0) {
        return QSize(width, width);
    }
    // A 744 x 372 picture at width 372 gets height 186. The lower bound matters for very flat
    // ones: 2000 x 2 at 372 rounds to 0 and is raised to 1.
    const int height = int(std::lround(double(width) * image.height() / image.width()));
    return QSize(width, qMax(1, height));
}

} // namespace

RynBasicParamsPanel::RynBasicParamsPanel(QWidget *parent)
    : RynParamsBasePanel(parent)
    , m_flow(this, {QStringLiteral("<Basic>"), tr("读取基本参数: "), tr("写入基本参数: "),
                    &RynParamsController::readBasicParams, &RynParamsController::basicParamsReadResp,
                    &RynParamsController::basicParamsWriteResp})
{
    m_rangeFields.setGroup(name());
    // Order matters: buildForm fills m_edits and m_combos, which initData uses without null
    // checks, and initConnections comes last so that filling the combo boxes does not set off the
    // preview.
    buildForm();
    initData();
    initConnections();
}

RynBasicParamsPanel::~RynBasicParamsPanel() = default;

void RynBasicParamsPanel::buildForm()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("rynBasicParamsPanelContent"));
    page->setProperty("form", true);
    DrawUiUtils::loadStyleSheet(page, QStringLiteral("/params/RynBasicParamsPanel.css"));

    QHBoxLayout *pageLayout = DrawUiUtils::createHLayout(12, 12, 12, 12, 16, page);
    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(16);
    pageLayout->addLayout(left, 1);
    QWidget *right = buildRightColumn(page);
    pageLayout->addWidget(right, 0, Qt::AlignTop);

    struct SectionSpec
    {
        const char *title;
        int row;
        // Share of the row's width: in row 1 the values 2, 2 and 5 give the flight section about
        // 5/9.
        int stretch;
        QVector<int> stretchColumns;
    };
    // In Section order, as a box's index here also picks its entry in grids.
    const SectionSpec sections[SectionCount] = {
        {QT_TR_NOOP("安装位置补偿"), 0, 2, {1, 3, 5}},
        {QT_TR_NOOP("ID设置"), 0, 1, {1}},
        {QT_TR_NOOP("电子围栏"), 1, 2, {1}},
        {QT_TR_NOOP("滤波设置"), 1, 2, {1}},
        {QT_TR_NOOP("基本飞行参数设置"), 1, 5, {1, 3}},
        {QT_TR_NOOP("应急保护设置"), 2, 2, {1, 3}},
        {QT_TR_NOOP("预留参数"), 2, 1, {1}},
    };
    QHBoxLayout *rows[3];
    for (QHBoxLayout *&row : rows) {
        row = new QHBoxLayout;
        row->setSpacing(16);
        row->setAlignment(Qt::AlignTop);
        left->addLayout(row);
    }
    left->addStretch(1);

    QGridLayout *grids[SectionCount];
    for (int i = 0; i < SectionCount; ++i) {
        auto *box = new QWidget(page);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(10);
        addSectionTitle(boxLayout, tr(sections[i].title), box);
        auto *gridHolder = new QWidget(box);
        grids[i] = DrawUiUtils::createGLayout(0, 0, 0, 0, 10, 8, gridHolder);
        for (int column : sections[i].stretchColumns) {
            grids[i]->setColumnStretch(column, 1);
        }
        boxLayout->addWidget(gridHolder);
        rows[sections[i].row]->addWidget(box, sections[i].stretch, Qt::AlignTop);
    }

    // Usable only after the loop above, since it places the label in the section's grid.
    const auto addLabel = [&](Section section, int row, int column, const char *text) {
        auto *label = new QLabel(tr(text), page);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grids[section]->addWidget(label, row, column);
        return label;
    };

    // The alternatives cover 250-255, 200-249, 100-199 and 0-99 without leading zeros: 0 and 255
    // pass, 256 and 007 do not.
    static const QRegularExpression bytePattern(QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d{2}|[1-9]?\\d)$"));
    for (const NumericField &field : numericFields()) {
        QLabel *label = addLabel(field.section, field.row, field.column, field.label);
        QLineEdit *edit = nullptr;
        if (field.kind == EditKind::Unit) {
            edit = DrawUiUtils::createUnitLineEdit(QString(), QString::fromUtf8(field.unit), QString(), nullptr, page);
        } else {
            edit = new KovLineEdit(page);
            if (field.kind == EditKind::ByteValidated) {
                edit->setValidator(new QRegularExpressionValidator(bytePattern, edit));
            }
        }
        const QString key = QString::fromLatin1(field.key);
        m_edits.insert(key, edit);
        // addField returns the widget to place; the edit itself stays reachable through m_edits
        // under the same key.
        QWidget *container = m_rangeFields.addField(edit, key, RynParamRangeFields::labelName(label, key), field.limit);
        grids[field.section]->addWidget(container, field.row, field.column + 1);
    }
    for (const ComboField &field : comboFields()) {
        addLabel(field.section, field.row, field.column, field.label);
        auto *combo = new KovComboBox(page);
        m_combos.insert(QString::fromLatin1(field.key), combo);
        grids[field.section]->addWidget(combo, field.row, field.column + 1);
    }
    setWidget(page);
}

QWidget *RynBasicParamsPanel::buildRightColumn(QWidget *page)
{
    auto *column = new QWidget(page);
    column->setFixedWidth(400);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *guide = new QWidget(column);
    guide->setProperty("class", QStringLiteral("basic-params-dual-antenna-guide"));
    QVBoxLayout *guideLayout = DrawUiUtils::createVLayout(12, 12, 12, 12, 12, guide);
    auto *guideTitle = new QLabel(tr("双天线补偿角度示意图"), guide);
    guideTitle->setProperty("class", QStringLiteral("dual-antenna-guide-title"));
    guideTitle->setAlignment(Qt::AlignCenter);
    guideTitle->setWordWrap(true);
    auto *guideImage = new KovImage(guide);
    guideImage->setProperty("class", QStringLiteral("dual-antenna-guide-image"));
    guideImage->setImagePath(QStringLiteral(":/images/params/dual_antenna_compensation_angle.png"), KovImageFit);
    // Has to follow setImagePath, as the size comes from the loaded picture; if there is none,
    // scaledSize gives a 372 x 372 square. 372 stays within the column's fixed 400.
    guideImage->setFixedSize(scaledSize(guideImage->getOriginImage(), 372));
    auto *guideDesc = new QLabel(tr("双天线补偿角度：\n主天线指向从天线方向与机头\n方向夹角，顺时针方向为正。"), guide);
    guideDesc->setProperty("class", QStringLiteral("dual-antenna-guide-desc"));
    guideDesc->setWordWrap(true);
    guideDesc->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    guideLayout->addWidget(guideTitle);
    guideLayout->addWidget(guideImage, 0, Qt::AlignHCenter);
    guideLayout->addWidget(guideDesc);

    auto *preview = new QWidget(column);
    preview->setProperty("class", QStringLiteral("basic-params-ryn-type-preview"));
    QVBoxLayout *previewLayout = DrawUiUtils::createVLayout(12, 12, 12, 12, 12, preview);
    m_typeTitle = new QLabel(preview);
    m_typeTitle->setProperty("class", QStringLiteral("ryn-type-preview-title"));
    m_typeTitle->setAlignment(Qt::AlignCenter);
    m_typeTitle->setWordWrap(true);
    m_typeImage = new KovImage(preview);
    m_typeImage->setProperty("class", QStringLiteral("ryn-type-preview-image"));
    m_typeImage->setFixedSize(220, 220);
    previewLayout->addWidget(m_typeTitle);
    previewLayout->addWidget(m_typeImage, 0, Qt::AlignHCenter);

    layout->addWidget(guide, 0, Qt::AlignTop);
    layout->addWidget(preview, 0, Qt::AlignTop);
    layout->addStretch(1);
    return column;
}

void RynBasicParamsPanel::initData()
{
    // The numbers are the wire values: write puts the chosen entry's data straight into the slot.
    // A changed number changes what is sent, while the order of entries decides just the initial
    // choice, the first.
    const QList<std::pair<QString, int>> protection = {
        {tr("返航"), 0}, {tr("降落"), 1}, {tr("悬停"), 2}, {tr("无"), 3}};
    for (const char *key :
         {"lowPowerProteStrategy", "lowPowerProteStrategy2", "linkProteStrategy", "rcSignalAbnormalProtect"}) {
        KovComboBox *combo = m_combos.value(QString::fromLatin1(key));
        combo->clear();
        for (const auto &item : protection) {
            combo->addItem(item.first, item.second);
        }
    }
    KovComboBox *workMode = m_combos.value(QStringLiteral("workMode"));
    workMode->clear();
    workMode->addItem(tr("标准模式"), 0);
    workMode->addItem(tr("仿真模式"), 1);
    KovComboBox *protocol = m_combos.value(QStringLiteral("protocolType"));
    protocol->clear();
    protocol->addItem(tr("TKVX"), 0);
    protocol->addItem(tr("其他"), 1);
    KovComboBox *type = m_combos.value(QStringLiteral("rynType"));
    type->clear();
    const QMap<int, QString> &types = RynParamsController::getRynTypeMap();
    // QMap iterates in ascending key order. The key goes in as data because an entry's position
    // need not equal its type number.
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        type->addItem(it.value(), it.key());
    }

    // Comes after the choices are in, because refreshFromDataItem selects by data and finds
    // nothing in an empty box. Passing the present vehicle by hand covers the time before the
    // signal is connected.
    handleActiveVehicleChanged(oskApp()->appCtrler()->multiVehicleMgr()->activeVehicle());
    // Needed even if no vehicle data was loaded: the preview signal is not connected yet, and
    // rebind may return false.
    updateTypePreview();
}

void RynBasicParamsPanel::initConnections()
{
    connect(oskApp()->appCtrler()->multiVehicleMgr(), &MultiVehicleManager::activeVehicleChanged, this,
            &RynBasicParamsPanel::handleActiveVehicleChanged);
    // Connected after initData, so the index change caused by adding the first entry does not
    // reload the picture.
    connect(m_combos.value(QStringLiteral("rynType")), qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { updateTypePreview(); });
}

void RynBasicParamsPanel::updateTypePreview()
{
    KovComboBox *type = m_combos.value(QStringLiteral("rynType"));
    if (!m_typeTitle || !m_typeImage || !type) {
        return;
    }
    m_typeTitle->setText(type->currentText());
    m_typeImage->setImagePath(rynTypeIconPath(quint8(type->currentData().toInt())), KovImageFit);
    m_typeImage->setFixedSize(scaledSize(m_typeImage->getOriginImage(), 220));
}

void RynBasicParamsPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    // rebind gets the two handlers for the vehicle's read and write answers. The form is refilled
    // just when it returns true; otherwise it keeps its contents.
    if (m_flow.rebind(vehicleCtrler, &RynBasicParamsPanel::handleBasicParamsReadResp,
                      &RynBasicParamsPanel::handleBasicParamsWriteResp)) {
        refreshFromDataItem();
    }
}

void RynBasicParamsPanel::handleBasicParamsReadResp(int ret)
{
    // On false the form stays as it is, including text typed while the answer was pending; on true
    // that text is overwritten by the data item.
    if (m_flow.handleReadResult(ret)) {
        refreshFromDataItem();
    }
}

void RynBasicParamsPanel::handleBasicParamsWriteResp(int ret)
{
    m_flow.handleWriteResult(ret);
}

void RynBasicParamsPanel::read()
{
    m_flow.read();
}

void RynBasicParamsPanel::refreshFromDataItem()
{
    const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
    const std::shared_ptr<RynBasicParamsDataItem> item = params ? params->basicParamsDataItem() : nullptr;
    if (!item) {
        return;
    }
    for (const NumericField &field : numericFields()) {
        const QString key = QString::fromLatin1(field.key);
        m_edits.value(key)->setText(shownText(itemAccess().value(key).first(*item), field.shown));
    }
    for (const ComboField &field : comboFields()) {
        const QString key = QString::fromLatin1(field.key);
        selectData(m_combos.value(key), int(itemAccess().value(key).first(*item)));
    }
    // A combo box set to the entry it already shows emits no change, so the preview is brought up
    // to date here in any case.
    updateTypePreview();
}

// Call with a vehicle bound, as m_flow.vehicle() is used unchecked. An unchanged id needs no
// question and counts as agreed.
bool RynBasicParamsPanel::confirmVehicleIdChange(int64_t newId)
{
    const int currentId = m_flow.vehicle()->vehicleId();
    if (newId == currentId) {
        return true;
    }
    const QString text =
        tr("飞控ID将由 %1 改为 %2，写入后该飞控以新ID与地面站通信。确定写入吗？").arg(currentId).arg(newId);
    return KovMessageBox::question(tr("修改飞控ID"), text, this) == 1;
}

// Everything here that can stop a write comes before the data item is touched: a failed conversion
// or a refused id change leaves item and vehicle as they were.
void RynBasicParamsPanel::write()
{
    const std::shared_ptr<RynParamsController> params = m_flow.checkedParamsCtrler();
    const std::shared_ptr<RynBasicParamsDataItem> item = params ? params->basicParamsDataItem() : nullptr;
    if (!item) {
        return;
    }
    // Same order as numericFields, since values comes back by position and is matched to fields by
    // index below.
    QStringList keys;
    for (const NumericField &field : numericFields()) {
        keys << QString::fromLatin1(field.key);
    }
    QVector<int64_t> values;
    if (!m_flow.wireValues(this, m_rangeFields, keys, &values)) {
        return;
    }
    RynProtoBasicParamsWire_t wire;
    for (int i = 0; i < numericFields().size(); ++i) {
        // Placed by slot, not by index: maxFlyAlt is entry 8 but goes to slot 10, because combo
        // boxes hold 8 and 9.
        wire.at(size_t(numericFields().at(i).slot)) = values.at(i);
    }
    for (const ComboField &field : comboFields()) {
        wire.at(size_t(field.slot)) = m_combos.value(QString::fromLatin1(field.key))->currentData().toInt();
    }
    if (!confirmVehicleIdChange(wire.vehicleId)) {
        return;
    }

    for (int i = 0; i < numericFields().size(); ++i) {
        const NumericField &field = numericFields().at(i);
        const QString key = QString::fromLatin1(field.key);
        // Integer fields take the converted wire value as it is. The others are parsed again from
        // the text, because their wire values are scaled; 1.25 typed for ahrsX is stored as 1.25.
        const double value =
            field.shown == Shown::Integer ? double(values.at(i)) : double(m_edits.value(key)->text().toFloat());
        itemAccess().value(key).second(*item, value);
    }
    for (const ComboField &field : comboFields()) {
        itemAccess().value(QString::fromLatin1(field.key)).second(*item, double(quint8(wire.at(size_t(field.slot)))));
    }
    // The data item already holds the new values at this point; handleBasicParamsWriteResp
    // receives the outcome.
    params->writeBasicParams(wire);
}

// Saves the form as it stands, not the data item, without range checks: edits go out as text such
// as 1.50, combo boxes as their data.
nlohmann::json RynBasicParamsPanel::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    for (const NumericField &field : numericFields()) {
        const QString text = m_edits.value(QString::fromLatin1(field.key))->text();
        if (qstrcmp(field.key, "vehicleId") == 0) {
            // The id is the one edit saved as a number; empty or unreadable text gives 0.
            object[field.key] = text.toInt(nullptr, 10);
        } else {
            object[field.key] = text.toStdString();
        }
    }
    for (const ComboField &field : comboFields()) {
        object[field.key] = m_combos.value(QString::fromLatin1(field.key))->currentData().toInt();
    }
    return object;
}

// Fills the widgets only: neither the data item nor the vehicle changes until write() runs. A
// value that is not an object leaves the form as it was.
void RynBasicParamsPanel::fromJson(const nlohmann::json &value)
{
    if (!value.is_object()) {
        return;
    }
    for (const NumericField &field : numericFields()) {
        QLineEdit *edit = m_edits.value(QString::fromLatin1(field.key));
        if (qstrcmp(field.key, "vehicleId") == 0) {
            edit->setText(QString::number(jsonInt(value, field.key, 0)));
        } else {
            edit->setText(jsonString(value, field.key, QString()));
        }
    }
    for (const ComboField &field : comboFields()) {
        // Numbers without an entry leave the box unchanged, as selectData does; a change of
        // rynType also refreshes the preview through its signal.
        selectData(m_combos.value(QString::fromLatin1(field.key)), jsonInt(value, field.key, field.defaultData));
    }
}
