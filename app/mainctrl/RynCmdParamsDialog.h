#pragma once

#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class KovUnitLineEdit;
class QGridLayout;
class QPushButton;
class QValidator;

// The layout and the checks the parameter dialogs of the flight commands share: one labelled
// number field per row, "取消" and "确认" below. "确认" accepts only when every field holds a
// number the command can carry; otherwise the first refused field takes the focus and shows its
// message, and the dialog stays open. A refused value is never handed on as 0, because a vehicle
// would fly to it.
class RynCmdParamsDialog : public QDialog
{
    Q_OBJECT
public:
    // Runs the dialog modally, or through the test runner when one is set; the dialog's result.
    static int run(RynCmdParamsDialog &dialog);
    // Tests answer the modal dialog through this hook instead of exec(): it gets the built dialog
    // and returns the result. Empty restores exec().
    using TestRunner = std::function<int(RynCmdParamsDialog &)>;
    static void setTestRunner(TestRunner runner);

    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // What "确认" does.
    void confirm();

protected:
    RynCmdParamsDialog(const QString &title, QWidget *parent);

    // A field whose value must lie in [minimum, maximum]; decimals 0 makes it a whole number.
    KovUnitLineEdit *addNumberField(const QString &label, const QString &unit, double minimum, double maximum,
                                    int decimals, const QString &message);
    // The field's text as a number inside its range; empty for anything else.
    std::optional<double> fieldValue(const KovUnitLineEdit *edit) const;
    // Run after every field passed on its own; false when the values together are refused (the
    // override shows its message).
    virtual bool checkValues() { return true; }
    // Marks the field refused and shows the message at it; always false.
    static bool refuseField(KovUnitLineEdit *edit, const QString &message);

private:
    struct NumberField
    {
        KovUnitLineEdit *edit = nullptr;
        double minimum = 0.0;
        double maximum = 0.0;
        int decimals = 0;
        QString message;
    };

    const NumberField *findField(const KovUnitLineEdit *edit) const;

    QGridLayout *m_grid = nullptr;
    QList<NumberField> m_fields;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
};
