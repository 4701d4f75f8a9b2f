/*
 * Builds a form for one waypoint, fills it, checks what was typed and writes it to the route. The
 * constructor creates the widgets, loads their texts and then connects the two buttons. Confirm
 * runs accept(), which passes through checkFields() and then hands the texts either to the
 * missions controller (add) or to the setters of the shared waypoint item (edit). Both write steps
 * parse the texts again without looking for errors, so they depend on checkFields() having passed
 * just before. A false result from either one leaves the dialog open for another try.
 */
#include "app/missions/RynWayPointEditDialog.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// What the vehicle link can carry: positions in 1e-7 degrees as int32 (narrowed to the globe),
// altitude in cm as int32, speed and radius in cm(/s) as uint16, heading in 0.1 degree as int16,
// hover time in seconds as uint16, the next waypoint as one byte.
constexpr double kMaxAlt = std::numeric_limits<int32_t>::max() / 100.0;
// Dividing by the wire scale turns the integer limits into the unit shown in the form: 2147483647
// cm becomes 21474836.47 m at the top, and the lower end is -21474836.48 m.
constexpr double kMinAlt = std::numeric_limits<int32_t>::min() / 100.0;
// 65535 / 100.0 gives 655.35. The radius field is bounded by this constant too, because it has the
// same wire form.
constexpr double kMaxSpeed = std::numeric_limits<uint16_t>::max() / 100.0;
constexpr double kMaxHeading = std::numeric_limits<int16_t>::max() / 10.0;
// The heading range comes out as -3276.8 to 3276.7, so it is bounded by the wire type and not by
// one full circle.
constexpr double kMinHeading = std::numeric_limits<int16_t>::min() / 10.0;

// Reads a number in the C locale; false for a text that is not a finite number inside [min, max].
bool readNumber(const QString &text, double min, double max, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max)
        return false;
    // The result is optional, for callers that need the verdict alone. On failure the target is
    // left untouched.
    if (value)
        *value = v;
    return true;
}

// Parses as int rather than double, so "12.5" and "1e2" fail instead of being cut to a whole
// number. A number too large for int fails through ok before the range is compared.
bool readWholeNumber(const QString &text, int min, int max, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    if (value)
        *value = v;
    return true;
}

QString rangeText(const QString &field, double min, double max)
{
    // Twelve significant digits print the widest bound in full, 21474836.47, where the default six
    // would give 2.14748e+07. One arg() call fills the three places together, so a percent sign
    // inside an argument is not taken for another placeholder.
    return QCoreApplication::translate("RynWayPointEditDialog", "%1须为 %2 到 %3 之间的数字")
        .arg(field, QString::number(min, 'g', 12), QString::number(max, 'g', 12));
}

QDoubleValidator *doubleValidator(double min, double max, int decimals, QObject *parent)
{
    auto *validator = new QDoubleValidator(min, max, decimals, parent);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    return validator;
}

// findData() gives -1 for a value that is not in the list. The first entry is chosen then, so that
// currentData() still yields a listed enum value when the form is written back.
void selectByData(KovComboBox *combo, int data)
{
    const int index = combo->findData(data);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

RynWayPointEditDialog::RynWayPointEditDialog(int mode, const std::shared_ptr<RynWayPointDataItem> &wayPoint,
                                             const std::shared_ptr<RynWayPointDataItem> &defaultWayPoint,
                                             QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_wayPoint(wayPoint)
    , m_defaultWayPoint(defaultWayPoint)
{
    // Without an application or its controller m_missionsCtrler stays null. Edit mode does not
    // need it, as it writes to the waypoint item directly; addWayPoint() returns false in that
    // case.
    OskApplication *app = oskApp();
    if (OskAppController *ctrl = app ? app->appCtrler() : nullptr)
        m_missionsCtrler = ctrl->missionsCtrler();
    // The order matters: initData() fills widgets that initUi() creates, and initConnect() needs
    // the buttons to exist.
    initUi();
    initData();
    initConnect();
}

RynWayPointEditDialog::~RynWayPointEditDialog() = default;

void RynWayPointEditDialog::initUi()
{
    setWindowTitle(m_mode == AddMode ? tr("添加航点") : tr("编辑航点"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setProperty("form", true);
    resize(480, 400);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 6, 6);
    // Both helpers parent their widget to the dialog, which therefore owns it. Number validators
    // are set in a second step below, since each takes its own edit as parent and the edit must
    // exist first.
    auto unitEdit = [this](const QString &unit, QValidator *validator = nullptr) {
        return DrawUiUtils::createUnitLineEdit(QString(), unit, QString(), validator, this);
    };
    auto combo = [this] {
        auto *box = new KovComboBox(this);
        box->setCursor(Qt::PointingHandCursor);
        return box;
    };
    auto label = [this](const QString &text) { return new QLabel(text, this); };

    m_numberEdit = unitEdit(QString());
    m_numberEdit->setReadOnly(true);
    m_typeCombo = combo();
    m_lonEdit = unitEdit(QStringLiteral("°"));
    m_lonEdit->setValidator(doubleValidator(-180.0, 180.0, 8, m_lonEdit));
    m_latEdit = unitEdit(QStringLiteral("°"));
    m_latEdit->setValidator(doubleValidator(-90.0, 90.0, 8, m_latEdit));
    m_altEdit = unitEdit(QStringLiteral("m"));
    m_altEdit->setValidator(doubleValidator(kMinAlt, kMaxAlt, 2, m_altEdit));
    m_velEdit = unitEdit(QStringLiteral("m/s"));
    // This pattern allows digits and one point but no sign, so a negative speed cannot be typed.
    // It has no upper limit: "700" gets through here and is refused by checkFields(), where the
    // bound is 655.35.
    m_velEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]+")), m_velEdit));
    m_radiusEdit = unitEdit(QStringLiteral("m"));
    m_radiusEdit->setValidator(doubleValidator(0.0, kMaxSpeed, 2, m_radiusEdit));
    m_hoverTimeEdit = unitEdit(QStringLiteral("s"));
    m_hoverTimeEdit->setValidator(new QIntValidator(0, std::numeric_limits<uint16_t>::max(), m_hoverTimeEdit));
    m_headingDirectionCombo = combo();
    m_traceModeCombo = combo();
    m_heightTypeCombo = combo();
    m_nextWpEdit = unitEdit(QString());
    // 255 can be typed, and in edit mode it is also the value stored for an empty field.
    m_nextWpEdit->setValidator(new QIntValidator(0, 255, m_nextWpEdit));
    m_headingEdit = unitEdit(QString());
    m_headingEdit->setValidator(doubleValidator(kMinHeading, kMaxHeading, 1, m_headingEdit));

    m_numberEdit->setObjectName(QStringLiteral("numberEdit"));
    m_typeCombo->setObjectName(QStringLiteral("typeCombo"));
    m_lonEdit->setObjectName(QStringLiteral("lonEdit"));
    m_latEdit->setObjectName(QStringLiteral("latEdit"));
    m_altEdit->setObjectName(QStringLiteral("altEdit"));
    m_velEdit->setObjectName(QStringLiteral("velEdit"));
    m_radiusEdit->setObjectName(QStringLiteral("radiusEdit"));
    m_hoverTimeEdit->setObjectName(QStringLiteral("hoverTimeEdit"));
    m_headingDirectionCombo->setObjectName(QStringLiteral("headingDirectionCombo"));
    m_traceModeCombo->setObjectName(QStringLiteral("traceModeCombo"));
    m_heightTypeCombo->setObjectName(QStringLiteral("heightTypeCombo"));
    m_nextWpEdit->setObjectName(QStringLiteral("nextWpEdit"));
    m_headingEdit->setObjectName(QStringLiteral("headingEdit"));
    grid->addWidget(label(tr("编号")), 0, 0);
    grid->addWidget(m_numberEdit, 0, 1, 1, 3);
    grid->addWidget(label(tr("航点类型")), 1, 0);
    grid->addWidget(m_typeCombo, 1, 1, 1, 3);
    grid->addWidget(label(tr("经度")), 2, 0);
    grid->addWidget(m_lonEdit, 2, 1);
    grid->addWidget(label(tr("纬度")), 2, 2);
    grid->addWidget(m_latEdit, 2, 3);
    grid->addWidget(label(tr("高度")), 3, 0);
    grid->addWidget(m_altEdit, 3, 1);
    grid->addWidget(label(tr("速度")), 3, 2);
    grid->addWidget(m_velEdit, 3, 3);
    grid->addWidget(label(tr("半径")), 4, 0);
    grid->addWidget(m_radiusEdit, 4, 1);
    grid->addWidget(label(tr("悬停时间")), 4, 2);
    grid->addWidget(m_hoverTimeEdit, 4, 3);
    grid->addWidget(label(tr("航向指向")), 5, 0);
    grid->addWidget(m_headingDirectionCombo, 5, 1, 1, 3);
    grid->addWidget(label(tr("转弯方式")), 6, 0);
    grid->addWidget(m_traceModeCombo, 6, 1, 1, 3);
    grid->addWidget(label(tr("高度类型")), 7, 0);
    grid->addWidget(m_heightTypeCombo, 7, 1, 1, 3);
    grid->addWidget(label(tr("下个航点")), 8, 0);
    grid->addWidget(m_nextWpEdit, 8, 1);
    grid->addWidget(label(tr("航向角")), 8, 2);
    grid->addWidget(m_headingEdit, 8, 3);
    layout->addLayout(grid);
    layout->addStretch(1);

    // This layout has no parent until addLayout() below hands it to the main layout; the buttons
    // belong to the dialog from the start.
    QHBoxLayout *bottom = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    bottom->addStretch(1);
    m_cancelButton = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("取消"), this);
    m_confirmButton = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("确认"), this);
    for (QPushButton *button : {m_cancelButton, m_confirmButton}) {
        button->setFixedSize(84, 42);
        button->setCursor(Qt::PointingHandCursor);
        bottom->addWidget(button);
    }
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    layout->addLayout(bottom);
}

void RynWayPointEditDialog::initData()
{
    // Each entry carries its protocol enum value as int data. The write steps cast currentData()
    // straight back to the enum, so the data decides what is stored, while the label and the
    // position in the list can change freely. The one position that counts is the first, the
    // fallback of selectByData().
    m_typeCombo->addItem(tr("起飞点"), int(RYNPROTO_WAYPOINT_TYPE_TAKEOFF));
    m_typeCombo->addItem(tr("过路点"), int(RYNPROTO_WAYPOINT_TYPE_PASS));
    m_typeCombo->addItem(tr("悬停点"), int(RYNPROTO_WAYPOINT_TYPE_HOVER));
    m_typeCombo->addItem(tr("兴趣点环绕"), int(RYNPROTO_WAYPOINT_TYPE_CIRCLE));
    m_typeCombo->addItem(tr("返航点"), int(RYNPROTO_WAYPOINT_TYPE_RETURN));
    m_typeCombo->addItem(tr("降落点"), int(RYNPROTO_WAYPOINT_TYPE_LAND));
    m_headingDirectionCombo->addItem(tr("航向保持"), int(RYNPROTO_HEADING_DIRECTION_KEEP));
    m_headingDirectionCombo->addItem(tr("指向下个航点"), int(RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT));
    m_headingDirectionCombo->addItem(tr("指向固定航向"), int(RYNPROTO_HEADING_DIRECTION_FIXED));
    m_traceModeCombo->addItem(tr("定点转弯"), int(RYNPROTO_TRACE_MODE_STOP_AND_TURN));
    m_traceModeCombo->addItem(tr("协调转弯"), int(RYNPROTO_TRACE_MODE_COORDINATED_TURN));
    m_heightTypeCombo->addItem(tr("相对高度"), int(RYNPROTO_WAYPOINT_HEIGHT_RELATIVE));
    m_heightTypeCombo->addItem(tr("海拔高度"), int(RYNPROTO_WAYPOINT_HEIGHT_ALTITUDE));
    m_heightTypeCombo->addItem(tr("椭球高度"), int(RYNPROTO_WAYPOINT_HEIGHT_ELLIPSOID));

    if (m_mode == AddMode) {
        selectByData(m_typeCombo, RYNPROTO_WAYPOINT_TYPE_PASS);
        // Eight decimals are one more than the 1e-7 degree step of the wire, so the text loses
        // nothing that could be sent: 114.25 shows as 114.25000000.
        m_lonEdit->setText(QString::number(kDefaultLon, 'f', 8));
        m_latEdit->setText(QString::number(kDefaultLat, 'f', 8));
        // The defaults cover flight values and the three mode lists. Number and next waypoint stay
        // empty, and an empty next waypoint reaches the controller as -1.
        if (m_defaultWayPoint) {
            m_altEdit->setText(QString::number(m_defaultWayPoint->alt(), 'f', 1));
            m_velEdit->setText(QString::number(m_defaultWayPoint->vel(), 'f', 2));
            m_radiusEdit->setText(QString::number(m_defaultWayPoint->radius(), 'f', 2));
            m_hoverTimeEdit->setText(QString::number(m_defaultWayPoint->hoverTime()));
            m_headingEdit->setText(QString::number(m_defaultWayPoint->heading(), 'f', 1));
            selectByData(m_headingDirectionCombo, m_defaultWayPoint->headingDirection());
            selectByData(m_traceModeCombo, m_defaultWayPoint->traceMode());
            selectByData(m_heightTypeCombo, m_defaultWayPoint->heightType());
        } else {
            // Fallback when no default waypoint was given: 20 m high, 8.00 m/s, radius 0.5 m, no
            // hover and heading 0.0. The three mode lists are not touched here and keep their
            // current entry.
            m_altEdit->setText(QString::number(20));
            m_velEdit->setText(QString::number(8.0, 'f', 2));
            m_radiusEdit->setText(QString::number(0.5, 'g', 6));
            m_hoverTimeEdit->setText(QString::number(0));
            m_headingEdit->setText(QString::number(0.0, 'f', 1));
        }
        return;
    }

    // Edit mode without a waypoint leaves the number fields empty, so confirming stops at the
    // empty check; modifyWayPoint() tests for null as well.
    if (!m_wayPoint)
        return;
    m_numberEdit->setText(QString::number(m_wayPoint->number()));
    selectByData(m_typeCombo, m_wayPoint->type());
    m_lonEdit->setText(QString::number(m_wayPoint->lon(), 'f', 8));
    m_latEdit->setText(QString::number(m_wayPoint->lat(), 'f', 8));
    m_altEdit->setText(QString::number(m_wayPoint->alt(), 'f', 1));
    m_velEdit->setText(QString::number(m_wayPoint->vel(), 'f', 2));
    m_radiusEdit->setText(QString::number(m_wayPoint->radius(), 'f', 2));
    m_hoverTimeEdit->setText(QString::number(m_wayPoint->hoverTime()));
    selectByData(m_headingDirectionCombo, m_wayPoint->headingDirection());
    selectByData(m_traceModeCombo, m_wayPoint->traceMode());
    selectByData(m_heightTypeCombo, m_wayPoint->heightType());
    // A stored 255 is shown as the number 255, not as an empty field. Confirming it unchanged
    // writes 255 again, so the meaning is kept.
    m_nextWpEdit->setText(QString::number(m_wayPoint->nextWp()));
    m_headingEdit->setText(QString::number(m_wayPoint->heading(), 'f', 1));
}

void RynWayPointEditDialog::initConnect()
{
    connect(m_cancelButton, &QPushButton::clicked, this, &RynWayPointEditDialog::reject);
    // The click lands in the override of accept(), so the dialog closes after a successful write
    // and not on the click itself.
    connect(m_confirmButton, &QPushButton::clicked, this, &RynWayPointEditDialog::accept);
}

// Works in two passes. The first looks for empty fields and leaves out the next waypoint, which
// may be empty; the second parses each number and stops at the first bad one. Nothing is stored
// here, so a refusal leaves the waypoint as it was.
bool RynWayPointEditDialog::checkFields()
{
    const bool filled = DrawUiUtils::checkLineEditsEmpty({
        {m_lonEdit, tr("请输入航点经度")},
        {m_latEdit, tr("请输入航点纬度")},
        {m_altEdit, tr("请输入航点高度")},
        {m_velEdit, tr("请输入航点速度")},
        {m_radiusEdit, tr("请输入航点半径")},
        {m_hoverTimeEdit, tr("请输入航点悬停时间")},
        {m_headingEdit, tr("请输入航点航向角")},
    });
    if (!filled)
        return false;

    // A text that is not a number would reach the vehicle as 0, a value off the wire's range
    // wrapped: both are refused here, field by field in the order of the form.
    struct NumberField
    {
        KovUnitLineEdit *edit;
        QString name;
        double min;
        double max;
        bool whole;
    };
    // The bounds repeat those given to the validators in initUi(), so a change to one must be made
    // in the other. They are doubles even for whole fields; 65535 and 255 are exact in a double,
    // and the cast back to int loses nothing.
    const NumberField fields[] = {
        {m_lonEdit, tr("航点经度"), -180.0, 180.0, false},
        {m_latEdit, tr("航点纬度"), -90.0, 90.0, false},
        {m_altEdit, tr("航点高度"), kMinAlt, kMaxAlt, false},
        {m_velEdit, tr("航点速度"), 0.0, kMaxSpeed, false},
        {m_radiusEdit, tr("航点半径"), 0.0, kMaxSpeed, false},
        {m_hoverTimeEdit, tr("航点悬停时间"), 0.0, double(std::numeric_limits<uint16_t>::max()), true},
        {m_nextWpEdit, tr("下个航点"), 0.0, 255.0, true},
        {m_headingEdit, tr("航点航向角"), kMinHeading, kMaxHeading, false},
    };
    for (const NumberField &field : fields) {
        const QString text = field.edit->text().trimmed();
        if (field.edit == m_nextWpEdit && text.isEmpty())
            continue; // empty: the waypoint that follows
        // Null is passed because the value is parsed again when it is written. For example, a
        // hover time of "12.5" fails as not whole, and a latitude of "91" fails against 90; the
        // message then names the field with its range.
        const bool valid = field.whole ? readWholeNumber(text, int(field.min), int(field.max), nullptr)
                                       : readNumber(text, field.min, field.max, nullptr);
        if (!valid) {
            KovToast::showText(rangeText(field.name, field.min, field.max), this);
            field.edit->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

// QDialog::accept() sets the result and closes, so it comes last and only after the write reported
// success.
void RynWayPointEditDialog::accept()
{
    if (!checkFields())
        return;
    const bool done = m_mode == AddMode ? addWayPoint() : modifyWayPoint();
    if (done)
        QDialog::accept();
}

bool RynWayPointEditDialog::addWayPoint()
{
    if (!m_missionsCtrler)
        return false;
    // The dialog stays open: the operator may remove a waypoint and try again.
    if (const auto route = m_missionsCtrler->activeFlightRoute(); route && route->isFull()) {
        KovToast::showText(tr("%1，无法添加航点").arg(RynFlightRouteDataItem::tooManyWayPointsText()), this);
        return false;
    }
    const QString next = m_nextWpEdit->text().trimmed();
    // Texts are converted without error checks because checkFields() has already accepted them. An
    // empty next waypoint is passed as -1, which no typed value can equal, since those run from 0
    // to 255. The result replaces m_wayPoint, so wayPoint() returns null after an attempt the
    // controller turned down.
    m_wayPoint = m_missionsCtrler->addWayPoint(
        static_cast<RynProtoWayPointType>(m_typeCombo->currentData().toInt()), m_lonEdit->text().toDouble(),
        m_latEdit->text().toDouble(), m_altEdit->text().toDouble(), m_velEdit->text().toFloat(),
        m_radiusEdit->text().toFloat(),
        static_cast<RynProtoHeadingDirection>(m_headingDirectionCombo->currentData().toInt()),
        static_cast<RynProtoTraceMode>(m_traceModeCombo->currentData().toInt()),
        static_cast<RynProtoWayPointHeightType>(m_heightTypeCombo->currentData().toInt()),
        m_hoverTimeEdit->text().trimmed().toUShort(), next.isEmpty() ? short(-1) : next.toShort(),
        m_headingEdit->text().toFloat());
    if (!m_wayPoint) {
        KovToast::showText(tr("请先选择航线"), this);
        return false;
    }
    return true;
}

// Writes into the shared item itself, so other holders of the same pointer see the new values
// without a copy back. There is no undo between the setters, which is why the fields are checked
// as a whole beforehand. The number is shown read-only and is not written.
bool RynWayPointEditDialog::modifyWayPoint()
{
    if (!m_wayPoint)
        return false;
    const QString next = m_nextWpEdit->text().trimmed();
    m_wayPoint->setType(static_cast<RynProtoWayPointType>(m_typeCombo->currentData().toInt()));
    m_wayPoint->setLon(m_lonEdit->text().toDouble());
    m_wayPoint->setLat(m_latEdit->text().toDouble());
    m_wayPoint->setAlt(m_altEdit->text().toDouble());
    m_wayPoint->setVel(m_velEdit->text().toFloat());
    m_wayPoint->setRadius(m_radiusEdit->text().toFloat());
    m_wayPoint->setHeadingDirection(
        static_cast<RynProtoHeadingDirection>(m_headingDirectionCombo->currentData().toInt()));
    m_wayPoint->setTraceMode(static_cast<RynProtoTraceMode>(m_traceModeCombo->currentData().toInt()));
    m_wayPoint->setHeightType(static_cast<RynProtoWayPointHeightType>(m_heightTypeCombo->currentData().toInt()));
    m_wayPoint->setHoverTime(m_hoverTimeEdit->text().trimmed().toUShort());
    // Here the empty field is stored as 255, the byte form of the -1 used when adding; "12" is
    // stored as 12. A typed 255 has the same effect as leaving the field empty.
    m_wayPoint->setNextWp(next.isEmpty() ? uchar(255) : uchar(next.toUShort() & 0xFF));
    m_wayPoint->setHeading(m_headingEdit->text().toFloat());
    return true;
}
