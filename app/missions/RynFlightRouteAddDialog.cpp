/*
 * Builds the route form, fills it for the mode and, on confirmation, checks the fields before it
 * touches a configuration. The mode decides the shape: in add mode the default-waypoint section
 * exists and accept creates a configuration of the chosen kind, while in edit mode the section
 * pointer stays null and accept writes into the shared configuration it was given. The section's
 * fields each carry their own limits and message, and readNumber applies them both when accept
 * checks the form and when defaultWayPointData builds a waypoint. That waypoint is read from the
 * live widgets, so the dialog must still exist when it is asked for.
 */
#include "app/missions/RynFlightRouteAddDialog.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>

namespace {

// What the waypoint frame carries: height in centimetres as a signed 32-bit number, speed and
// radius in centimetres as unsigned 16-bit numbers, heading in tenths of a degree as a signed
// 16-bit number, hover time in seconds as an unsigned 16-bit number.
constexpr double kMaxAbsAlt = 21474836.0;
// The largest unsigned 16-bit number, 65535, in hundredths: 65535 / 100 = 655.35. The radius limit
// comes about the same way.
constexpr double kMaxVel = 655.35;
constexpr double kMaxRadius = 655.35;
// -32768 / 10 and 32767 / 10; the signed range reaches one step further down than up, so the two
// limits differ in size.
constexpr double kRouteMinHeading = -3276.8;
constexpr double kRouteMaxHeading = 3276.7;
constexpr double kMaxHoverTime = 65535.0;

// The digits before the point are optional, so .5 matches, but a digit must follow it, so "5." is
// not yet complete. The patterns limit the characters only; ranges are checked in readNumber.
const char *const kUnsignedDecimal = "[0-9]*\\.?[0-9]+";
const char *const kSignedDecimal = "-?[0-9]*\\.?[0-9]+";
const char *const kUnsignedInteger = "[0-9]+";

QLabel *routeFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("fieldLabel", true);
    return label;
}

// The two empty strings are the initial text and the placeholder; initData supplies the text
// later.
KovUnitLineEdit *unitEdit(const QString &unit, const char *pattern, QWidget *parent)
{
    auto *validator = new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)));
    return DrawUiUtils::createUnitLineEdit(QString(), unit, QString(), validator, parent);
}

// Each entry's number is stored as item data. The dialog reads choices back through currentData,
// so the order and the translated captions can change without affecting the result.
KovComboBox *choiceBox(const QList<QPair<QString, int>> &entries, QWidget *parent)
{
    auto *box = new KovComboBox(parent);
    for (const auto &entry : entries)
        box->addItem(entry.first, entry.second);
    box->setCursor(Qt::PointingHandCursor);
    box->view()->setCursor(Qt::PointingHandCursor);
    return box;
}

void selectRouteData(KovComboBox *box, int data)
{
    // findData gives -1 for a value that has no entry; the box then keeps its current choice
    // instead of being cleared.
    const int index = box->findData(data);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

RynFlightRouteAddDialog::RynFlightRouteAddDialog(Mode mode, const std::shared_ptr<RynFlightRouteAbstractConfig> &config,
                                                 RynFlightRouteManager *routeMgr, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_config(config)
    , m_routeMgr(routeMgr)
{
    // initData writes into the widgets that initUi creates, and both depend on m_mode, so the
    // order is fixed.
    initUi();
    initData();
}

RynFlightRouteAddDialog::~RynFlightRouteAddDialog() = default;

void RynFlightRouteAddDialog::initUi()
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setProperty("form", true);
    // Add mode needs the extra height for the default-waypoint section.
    resize(518, m_mode == Add ? 660 : 550);
    setWindowTitle(m_mode == Add ? tr("新增航线") : tr("编辑航线"));
    DrawUiUtils::loadStyleSheet(this, QStringLiteral(":/styles/dark/missions/RynFlightRouteEditDialog.css"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);
    auto *form = new QWidget(this);
    form->setContentsMargins(100, 24, 100, 0);
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 6, 6, form);

    m_nameEdit = DrawUiUtils::createLineEdit(QString(), tr("请输入航线名称"), nullptr, form);
    m_typeBox = choiceBox(
        {{tr("多点航线"), int(RynFlightRouteType::MultiPoint)}, {tr("区域航线"), int(RynFlightRouteType::Area)}}, form);
    m_typeBox->setToolTip(tr("选择航向类型"));
    m_routeNumberEdit = DrawUiUtils::createFlightRouteNumberLintEdit(form);
    m_loopCountEdit = DrawUiUtils::createLoopCountLineEdit(form);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_typeBox->setObjectName(QStringLiteral("typeBox"));
    m_routeNumberEdit->setObjectName(QStringLiteral("routeNumberEdit"));
    m_loopCountEdit->setObjectName(QStringLiteral("loopCountEdit"));

    grid->addWidget(routeFieldLabel(tr("名称"), form), 0, 0);
    grid->addWidget(m_nameEdit, 0, 1);
    grid->addWidget(routeFieldLabel(tr("类型"), form), 1, 0);
    grid->addWidget(m_typeBox, 1, 1);
    grid->addWidget(routeFieldLabel(tr("航线ID"), form), 2, 0);
    grid->addWidget(m_routeNumberEdit, 2, 1);
    grid->addWidget(routeFieldLabel(tr("循环次数"), form), 3, 0);
    grid->addWidget(m_loopCountEdit, 3, 1);
    // In edit mode the section is never created: its pointer and the edit pointers of the number
    // fields stay null. Code that uses those fields must test the section or the mode first.
    if (m_mode == Add) {
        grid->addWidget(routeFieldLabel(tr("默认航点参数"), form), 4, 0, 1, 2);
        m_defaultWayPointSection = createDefaultWayPointSection(form);
        grid->addWidget(m_defaultWayPointSection, 5, 0, 1, 2);
    }
    layout->addWidget(form);
    layout->addStretch(1);

    QHBoxLayout *buttons = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    buttons->addStretch(1);
    KovTextButton *cancel = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("取消"), this);
    cancel->setFixedSize(60, 32);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    KovTextButton *confirm = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("确认"), this);
    confirm->setFixedSize(60, 32);
    confirm->setObjectName(QStringLiteral("btnConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Confirm goes to the overridden accept, so the dialog closes only once the checks there have
    // passed.
    connect(confirm, &QPushButton::clicked, this, &RynFlightRouteAddDialog::accept);
}

QWidget *RynFlightRouteAddDialog::createDefaultWayPointSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("defaultWayPointSection"));
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 6, 6, section);

    // Each field is filled in the order edit, min, max, message, wholeNumber. The messages spell
    // the limits out as text, so a changed limit needs a changed message too.
    m_altField = {unitEdit(QStringLiteral("m"), kSignedDecimal, section), -kMaxAbsAlt, kMaxAbsAlt,
                  tr("高度范围为-21474836至21474836")};
    m_velField = {unitEdit(QStringLiteral("m/s"), kUnsignedDecimal, section), 0.0, kMaxVel, tr("速度范围为0-655.35")};
    m_radiusField = {unitEdit(QStringLiteral("m"), kUnsignedDecimal, section), 0.0, kMaxRadius,
                     tr("航点半径范围为0-655.35")};
    // The final true asks for a whole number, because the hover time is later stored as a ushort.
    m_hoverTimeField = {unitEdit(QStringLiteral("s"), kUnsignedInteger, section), 0.0, kMaxHoverTime,
                        tr("悬停时间范围为0-65535"), true};
    m_headingField = {unitEdit(QStringLiteral("°"), kSignedDecimal, section), kRouteMinHeading, kRouteMaxHeading,
                      tr("航向范围为-3276.8至3276.7")};
    // The item data are the protocol's own enum values, which defaultWayPointData casts straight
    // back to the enum types.
    m_headingDirectionBox = choiceBox({{tr("航向保持"), RYNPROTO_HEADING_DIRECTION_KEEP},
                                       {tr("指向下个航点"), RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT},
                                       {tr("指向固定航向"), RYNPROTO_HEADING_DIRECTION_FIXED}},
                                      section);
    m_traceModeBox = choiceBox(
        {{tr("定点转弯"), RYNPROTO_TRACE_MODE_STOP_AND_TURN}, {tr("协调转弯"), RYNPROTO_TRACE_MODE_COORDINATED_TURN}},
        section);

    m_altField.edit->setObjectName(QStringLiteral("altEdit"));
    m_velField.edit->setObjectName(QStringLiteral("velEdit"));
    m_radiusField.edit->setObjectName(QStringLiteral("radiusEdit"));
    m_hoverTimeField.edit->setObjectName(QStringLiteral("hoverTimeEdit"));
    m_headingField.edit->setObjectName(QStringLiteral("headingEdit"));
    m_headingDirectionBox->setObjectName(QStringLiteral("headingDirectionBox"));
    m_traceModeBox->setObjectName(QStringLiteral("traceModeBox"));

    grid->addWidget(routeFieldLabel(tr("高度"), section), 0, 0);
    grid->addWidget(m_altField.edit, 0, 1);
    grid->addWidget(routeFieldLabel(tr("速度"), section), 0, 2);
    grid->addWidget(m_velField.edit, 0, 3);
    grid->addWidget(routeFieldLabel(tr("航点半径"), section), 1, 0);
    grid->addWidget(m_radiusField.edit, 1, 1);
    grid->addWidget(routeFieldLabel(tr("悬停时间"), section), 1, 2);
    grid->addWidget(m_hoverTimeField.edit, 1, 3);
    grid->addWidget(routeFieldLabel(tr("航向指向"), section), 2, 0);
    grid->addWidget(m_headingDirectionBox, 2, 1, 1, 3);
    grid->addWidget(routeFieldLabel(tr("转弯模式"), section), 3, 0);
    grid->addWidget(m_traceModeBox, 3, 1, 1, 3);
    grid->addWidget(routeFieldLabel(tr("航向"), section), 4, 0);
    grid->addWidget(m_headingField.edit, 4, 1);
    return section;
}

void RynFlightRouteAddDialog::initData()
{
    if (m_mode == Add) {
        m_routeNumberEdit->clear();
        m_loopCountEdit->setText(QStringLiteral("0"));
        // Without a route manager, or when it has no default waypoint, the fixed start values
        // further down are used.
        const std::shared_ptr<RynWayPointDataItem> wp = m_routeMgr ? m_routeMgr->defaultWayPointData() : nullptr;
        if (wp) {
            // The rounded text is what gets read back: an altitude of 20.06 is shown as 20.1 and
            // becomes 20.1 in the new waypoint even if nobody edits it.
            m_altField.edit->setText(QString::number(wp->alt(), 'f', 1));
            m_velField.edit->setText(QString::number(wp->vel(), 'f', 2));
            m_radiusField.edit->setText(QString::number(wp->radius(), 'f', 2));
            m_hoverTimeField.edit->setText(QString::number(wp->hoverTime()));
            m_headingField.edit->setText(QString::number(wp->heading(), 'f', 1));
            selectRouteData(m_headingDirectionBox, wp->headingDirection());
            selectRouteData(m_traceModeBox, wp->traceMode());
        } else {
            // Start values of 20 m, 8 m/s, 0.5 m radius, no hover and heading 0. The two choice
            // boxes are left at their initial entries.
            m_altField.edit->setText(QString::number(20));
            m_velField.edit->setText(QString::number(8.0, 'f', 2));
            m_radiusField.edit->setText(QString::number(0.5, 'f', 2));
            m_hoverTimeField.edit->setText(QString::number(0));
            m_headingField.edit->setText(QString::number(0.0, 'f', 1));
        }
        return;
    }

    // The kind decides the class of the configuration object, which accept creates in add mode
    // only.
    m_typeBox->setEnabled(false);
    // The form stays blank in this case, and accept has its own null check before it writes.
    if (!m_config) {
        qWarning() << "ptrFlightRouteConfig is null when init route info";
        return;
    }
    // Shown for what it is, though it cannot be changed here.
    selectRouteData(m_typeBox, int(m_config->type()));
    m_nameEdit->setText(m_config->name());
    m_routeNumberEdit->setText(QString::number(m_config->number()));
    m_loopCountEdit->setText(QString::number(m_config->repeatTimes()));
}

bool RynFlightRouteAddDialog::readNumber(const NumberField &field, double *value)
{
    // An empty box would give the new waypoints a height or speed of 0 that nobody typed.
    const QString text = field.edit->text().trimmed();
    // The number is written even when the text is refused, so callers must go by the returned flag
    // and not by the value.
    bool ok = false;
    *value = text.toDouble(&ok);
    // Both limits are inclusive: 655.35 passes as a speed and 655.36 does not. For a whole-number
    // field 1.5 fails because its floor is 1, while 3.0 would pass.
    return ok && std::isfinite(*value) && *value >= field.min && *value <= field.max
           && (!field.wholeNumber || *value == std::floor(*value));
}

bool RynFlightRouteAddDialog::checkDefaultWayPointFields()
{
    // Edit mode has no such fields, so there is nothing to refuse.
    if (!m_defaultWayPointSection)
        return true;
    // Stops at the first refused field, so the operator sees one message at a time, in this order.
    for (const NumberField *field : {&m_altField, &m_velField, &m_radiusField, &m_hoverTimeField, &m_headingField}) {
        double value = 0.0;
        if (!DrawUiUtils::checkLineEditInputValidWithTooltip(field->edit, readNumber(*field, &value), field->message))
            return false;
    }
    return true;
}

bool RynFlightRouteAddDialog::checkByteField(KovLineEdit *edit, const QString &message)
{
    // The box's validator holds only while typing; text set any other way is checked again here.
    const bool valid = edit->text().trimmed().isEmpty() || edit->hasAcceptableInput();
    // An empty box passes because accept turns it into 0. Otherwise the result rests on the
    // validator the box was created with, which has to keep the number within a byte.
    return DrawUiUtils::checkLineEditInputValidWithTooltip(edit, valid, message);
}

void RynFlightRouteAddDialog::accept()
{
    // Every check comes before the first write. Each early return leaves the dialog open with
    // m_config unchanged.
    if (!DrawUiUtils::checkLineEditEmpty(m_nameEdit, tr("航线名称不能为空")))
        return;
    if (!checkByteField(m_loopCountEdit, tr("循环次数范围为0-255")))
        return;
    if (!checkByteField(m_routeNumberEdit, tr("航线ID范围为0-255")))
        return;
    if (!checkDefaultWayPointFields())
        return;

    const QString loopText = m_loopCountEdit->text().trimmed();
    // The cast keeps only the low eight bits, so 300 would turn into 44; the byte checks above
    // have to come first.
    const auto repeatTimes = static_cast<uchar>(loopText.isEmpty() ? 0 : loopText.toUInt());
    // An empty text fails to convert and yields 0, the number that stands for an empty box.
    const auto number = static_cast<uchar>(m_routeNumberEdit->text().trimmed().toUShort());
    const QString name = m_nameEdit->text().trimmed();

    if (m_mode == Add) {
        // Each kind gets its own configuration class; from here on the object is handled through
        // the common base alone.
        const int kind = m_typeBox->currentData().toInt();
        if (kind == int(RynFlightRouteType::MultiPoint))
            m_config = std::make_shared<RynMultiPointRouteConfig>();
        else if (kind == int(RynFlightRouteType::Area))
            m_config = std::make_shared<RynAreaRouteConfig>();
        if (m_config) {
            m_config->setName(name);
            m_config->setNumber(number);
            m_config->setRepeatTimes(repeatTimes);
        }
    } else {
        // There is no route to write to, so the dialog stays open instead of reporting acceptance.
        if (!m_config) {
            qWarning() << "m_ptrFlightRouteConfig is null when edit route info";
            return;
        }
        // This is the caller's own object, not a copy, so every holder of the shared pointer sees
        // the new values at once.
        m_config->setName(name);
        m_config->setNumber(number);
        m_config->setRepeatTimes(repeatTimes);
    }
    // Called last, so the configuration is complete by the time exec() returns to the caller.
    QDialog::accept();
}

std::shared_ptr<RynWayPointDataItem> RynFlightRouteAddDialog::defaultWayPointData() const
{
    // Must come before the reads: in edit mode the fields have no edit widgets to read from.
    if (m_mode != Add || !m_defaultWayPointSection)
        return {};
    // The texts are read again because accept keeps no numbers. One refused field gives an empty
    // pointer, never a half-filled waypoint.
    double alt = 0.0, vel = 0.0, radius = 0.0, hoverTime = 0.0, heading = 0.0;
    if (!readNumber(m_altField, &alt) || !readNumber(m_velField, &vel) || !readNumber(m_radiusField, &radius)
        || !readNumber(m_hoverTimeField, &hoverTime) || !readNumber(m_headingField, &heading))
        return {};
    auto wp = std::make_shared<RynWayPointDataItem>(nullptr);
    wp->setAlt(alt);
    wp->setVel(static_cast<float>(vel));
    wp->setRadius(static_cast<float>(radius));
    wp->setHeadingDirection(static_cast<RynProtoHeadingDirection>(m_headingDirectionBox->currentData().toInt()));
    wp->setTraceMode(static_cast<RynProtoTraceMode>(m_traceModeBox->currentData().toInt()));
    // The cast loses nothing: readNumber has let through only whole numbers from 0 to 65535.
    wp->setHoverTime(static_cast<ushort>(hoverTime));
    wp->setHeading(static_cast<float>(heading));
    return wp;
}
