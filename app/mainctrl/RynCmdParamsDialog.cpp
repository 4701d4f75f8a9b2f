/*
 * Builds the frame of a modal parameter form and decides when it may close with success. A derived
 * dialog fills the grid through addNumberField(), which stores each line edit with its bounds and
 * message in m_fields. The confirm button leads to confirm(), which reads the fields one by one
 * with fieldValue(), then asks checkValues() about the combination, and calls accept() only when
 * both agree. run() shows the finished dialog, or hands it to the process-wide test runner.
 */
#include "app/mainctrl/RynCmdParamsDialog.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A function-local static is built on first use, so setTestRunner() and run() share one runner
// whatever order static objects are set up in.
RynCmdParamsDialog::TestRunner &cmdTestRunner()
{
    static RynCmdParamsDialog::TestRunner runner;
    return runner;
}

} // namespace

RynCmdParamsDialog::RynCmdParamsDialog(const QString &title, QWidget *parent) : QDialog(parent)
{
    resize(400, 400);
    setWindowTitle(title);
    setProperty("form", true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_grid = DrawUiUtils::createGLayout(6, 6, 6, 6, 6, 6);
    layout->addLayout(m_grid);
    layout->addStretch();

    QHBoxLayout *buttons = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    buttons->addStretch();
    m_cancelButton = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("取消"), this);
    m_confirmButton = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("确认"), this);
    for (QPushButton *button : {m_cancelButton, m_confirmButton}) {
        button->setFixedSize(84, 42);
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    m_confirmButton->setDefault(true);
    layout->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirmButton, &QPushButton::clicked, this, &RynCmdParamsDialog::confirm);
}

int RynCmdParamsDialog::run(RynCmdParamsDialog &dialog)
{
    return cmdTestRunner() ? cmdTestRunner()(dialog) : dialog.exec();
}

void RynCmdParamsDialog::setTestRunner(TestRunner runner)
{
    cmdTestRunner() = std::move(runner);
}

KovUnitLineEdit *RynCmdParamsDialog::addNumberField(const QString &label, const QString &unit, double minimum,
                                                    double maximum, int decimals, const QString &message)
{
    // The validators keep typing inside the wire's range; confirm() checks again, since text can
    // also arrive by paste of an intermediate form ("-", "1e") or be set in code.
    QValidator *validator = nullptr;
    // Both bounds go through int() here, so for a whole-number field they must fit an int.
    if (decimals == 0) {
        validator = new QIntValidator(int(minimum), int(maximum), this);
    } else {
        auto *doubleValidator = new QDoubleValidator(minimum, maximum, decimals, this);
        doubleValidator->setNotation(QDoubleValidator::StandardNotation);
        validator = doubleValidator;
    }
    // fieldValue() parses in the C locale too; with the two apart, typing could let through a
    // decimal comma that the parse then refuses.
    validator->setLocale(QLocale::c());

    // Taken before the append, the count is the new field's grid row: 0 for the first, 1 for the
    // second.
    const int row = int(m_fields.size());
    KovUnitLineEdit *edit = DrawUiUtils::createUnitLineEdit(QString(), unit, QString(), validator, this);
    m_grid->addWidget(new QLabel(label, this), row, 0);
    m_grid->addWidget(edit, row, 1);
    m_fields.append(NumberField{edit, minimum, maximum, decimals, message});
    return edit;
}

const RynCmdParamsDialog::NumberField *RynCmdParamsDialog::findField(const KovUnitLineEdit *edit) const
{
    for (const NumberField &field : m_fields) {
        if (field.edit == edit)
            return &field;
    }
    return nullptr;
}

std::optional<double> RynCmdParamsDialog::fieldValue(const KovUnitLineEdit *edit) const
{
    const NumberField *field = findField(edit);
    if (!field)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    // NaN compares false with both bounds and would slip past them, hence the separate isfinite()
    // test.
    if (!ok || !std::isfinite(value) || value < field->minimum || value > field->maximum)
        return std::nullopt;
    // The text may still carry a fraction: 3.0 passes as 3, 3.5 is refused.
    if (field->decimals == 0 && value != std::floor(value))
        return std::nullopt;
    return value;
}

bool RynCmdParamsDialog::refuseField(KovUnitLineEdit *edit, const QString &message)
{
    return DrawUiUtils::checkLineEditInputValidWithTooltip(edit, false, message);
}

void RynCmdParamsDialog::confirm()
{
    for (const NumberField &field : m_fields) {
        if (!fieldValue(field.edit)) {
            refuseField(field.edit, field.message);
            return;
        }
    }
    // By now fieldValue() is non-empty for each field, so an override of checkValues() has numbers
    // to compare.
    if (!checkValues())
        return;
    // Reports the fields as valid, including those an earlier refused attempt marked, before the
    // dialog closes.
    for (const NumberField &field : m_fields)
        DrawUiUtils::checkLineEditInputValidWithTooltip(field.edit, true, QString());
    accept();
}
