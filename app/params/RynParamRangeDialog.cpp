/*
 * Asks for the minimum and maximum of one parameter and hands them back as wire integers. The
 * constructor shows the range of the wire type and prefills the range in force; confirm checks the
 * two texts and stores the converted values before it accepts. getRange runs the dialog and turns
 * its exit code into a result, so callers need not deal with the dialog itself.
 */
#include "app/params/RynParamRangeDialog.h"

#include "app/params/RynParamRangeFields.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One runner for the whole process, created empty on first use. While it is empty, getRange shows
// the real dialog.
RynParamRangeDialog::TestRunner &testRunner()
{
    static RynParamRangeDialog::TestRunner runner;
    return runner;
}

} // namespace

RynParamRangeDialog::RynParamRangeDialog(QWidget *parent, const QString &fieldName,
                                         const RynProtoScaledLimit &baseLimit,
                                         const RynProtoScaledLimit &effectiveLimit)
    : QDialog(parent)
    , m_limit(baseLimit)
{
    setWindowTitle(tr("设置范围"));
    resize(420, 240);
    setProperty("form", true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The limits offered come from the wire type, not from baseLimit's own bounds, and are
    // formatted with its scale.
    const RynProtoWireRange typeRange = rynProtoWireTypeRange(m_limit.type);
    const QString typeMin = RynParamRangeFields::formatWireValue(typeRange.minimum, m_limit.scale);
    const QString typeMax = RynParamRangeFields::formatWireValue(typeRange.maximum, m_limit.scale);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(12, 12, 12, 12, 10, this);
    auto *nameLabel = new QLabel(tr("参数：%1").arg(fieldName), this);
    nameLabel->setWordWrap(true);
    layout->addWidget(nameLabel);
    auto *rangeLabel = new QLabel(tr("可设置范围：%1 ~ %2").arg(typeMin, typeMax), this);
    rangeLabel->setWordWrap(true);
    rangeLabel->setProperty("class", QStringLiteral("osk-secondary-label"));
    layout->addWidget(rangeLabel);

    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 8, 8);
    grid->setColumnStretch(1, 1);
    m_minEdit = new KovLineEdit(this);
    m_minEdit->setPlaceholderText(typeMin);
    m_maxEdit = new KovLineEdit(this);
    m_maxEdit->setPlaceholderText(typeMax);
    for (KovLineEdit *edit : {m_minEdit, m_maxEdit}) {
        edit->setFixedHeight(36);
        edit->setMinimumWidth(160);
    }
    grid->addWidget(new QLabel(tr("最小值"), this), 0, 0);
    grid->addWidget(m_minEdit, 0, 1);
    grid->addWidget(new QLabel(tr("最大值"), this), 1, 0);
    grid->addWidget(m_maxEdit, 1, 1);
    layout->addLayout(grid);
    layout->addStretch();

    QHBoxLayout *buttons = DrawUiUtils::createHLayout(0, 0, 0, 0, 8);
    QPushButton *restore = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("恢复默认"), this);
    restore->setFixedSize(100, 42);
    QPushButton *cancel = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("取消"), this);
    cancel->setFixedSize(84, 42);
    QPushButton *ok = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("确定"), this);
    ok->setFixedSize(84, 42);
    buttons->addWidget(restore);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // The value 0.0 is only a probe. The call is made for the range it writes out, so its return
    // value is ignored.
    const RynProtoWireRange current = [&effectiveLimit]() {
        RynProtoWireRange range;
        rynProtoScaledValueFits(0.0, effectiveLimit, nullptr, &range);
        return range;
    }();
    // The effective range is formatted with the base limit's scale, so both limits have to share
    // one scale.
    m_minEdit->setText(RynParamRangeFields::formatWireValue(current.minimum, m_limit.scale));
    m_maxEdit->setText(RynParamRangeFields::formatWireValue(current.maximum, m_limit.scale));

    // The restore code must differ from QDialog's Accepted and Rejected, since getRange tells the
    // three ways out apart by this number.
    connect(restore, &QPushButton::clicked, this, [this]() { done(RynParamRangeDialogResult::RestoreDefault); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &RynParamRangeDialog::confirm);
}

void RynParamRangeDialog::confirm()
{
    // Checked against the wire type alone: the operator may widen a form's own bounds.
    const RynProtoScaledLimit checkLimit(m_limit.type, m_limit.scale);
    const QString allowed = RynParamRangeFields::rangeText(checkLimit);
    const QString minText = m_minEdit->text().trimmed();
    const QString maxText = m_maxEdit->text().trimmed();
    bool minOk = false;
    bool maxOk = false;
    // An empty field skips the conversion and leaves its flag false, so it is refused like text
    // that is no number. The 0.0 is never used.
    const double minimum = minText.isEmpty() ? 0.0 : minText.toDouble(&minOk);
    const double maximum = maxText.isEmpty() ? 0.0 : maxText.toDouble(&maxOk);
    if (!minOk || !maxOk) {
        KovMessageBox::information(tr("提示"), tr("最小值和最大值都必须是有效数字，可设置范围为 %1").arg(allowed),
                                   this);
        return;
    }
    int64_t minWire = 0;
    int64_t maxWire = 0;
    // Besides testing the range, these calls deliver the scaled integers that are compared and
    // stored below.
    if (!rynProtoScaledValueFits(minimum, checkLimit, &minWire)
        || !rynProtoScaledValueFits(maximum, checkLimit, &maxWire)) {
        KovMessageBox::information(tr("提示"), tr("数值必须落在可设置范围 %1 内").arg(allowed), this);
        return;
    }
    // Compared as wire values. Equal ends pass, so 5 and 5 is a valid range of one value.
    if (minWire > maxWire) {
        KovMessageBox::information(tr("提示"), tr("最小值不能大于最大值"), this);
        return;
    }
    // Written only after every check; a refusal returns earlier and leaves the dialog open with
    // the typed texts.
    m_acceptedMin = minWire;
    m_acceptedMax = maxWire;
    accept();
}

// Replaces exec() in later getRange calls until it is set again. An empty runner brings back the
// real dialog.
void RynParamRangeDialog::setTestRunner(TestRunner runner)
{
    testRunner() = std::move(runner);
}

RynParamRangeDialogResult RynParamRangeDialog::getRange(QWidget *parent, const QString &fieldName,
                                                        const RynProtoScaledLimit &baseLimit,
                                                        const RynProtoScaledLimit &effectiveLimit)
{
    RynParamRangeDialog dialog(parent, fieldName, baseLimit, effectiveLimit);
    // The runner gets the fully built dialog and must return an exit code as exec() would.
    const int code = testRunner() ? testRunner()(dialog) : dialog.exec();
    RynParamRangeDialogResult result;
    // The accepted values are read only after Accepted. Any other code except RestoreDefault, such
    // as a cancel, returns the result as constructed.
    if (code == QDialog::Accepted) {
        result.action = RynParamRangeDialogResult::Set;
        result.minimum = dialog.acceptedMinimum();
        result.maximum = dialog.acceptedMaximum();
    } else if (code == RynParamRangeDialogResult::RestoreDefault) {
        result.action = RynParamRangeDialogResult::RestoreDefault;
    }
    return result;
}
