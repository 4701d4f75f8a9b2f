#pragma once

#include "VelmoraProtocol/messages/RynProtoWireLimit.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class KovLineEdit;

struct RynParamRangeDialogResult
{
    enum Action : int { Cancelled = 0, Set = 1, RestoreDefault = 2 };
    int action = Cancelled;
    int64_t minimum = 0; // wire units, only for Set
    int64_t maximum = 0;
};

// Asks the operator for a field's range in display units; the answer is checked against the
// whole range of the field's wire type, not the form's own bounds, so a range may be widened.
class RynParamRangeDialog : public QDialog
{
    Q_OBJECT
public:
    RynParamRangeDialog(QWidget *parent, const QString &fieldName, const RynProtoScaledLimit &baseLimit,
                        const RynProtoScaledLimit &effectiveLimit);

    static RynParamRangeDialogResult getRange(QWidget *parent, const QString &fieldName,
                                              const RynProtoScaledLimit &baseLimit,
                                              const RynProtoScaledLimit &effectiveLimit);

    KovLineEdit *minimumEdit() const { return m_minEdit; }
    KovLineEdit *maximumEdit() const { return m_maxEdit; }
    // Confirmation as by the "确定" button; the dialog is accepted only when both bounds fit.
    void confirm();

    int64_t acceptedMinimum() const { return m_acceptedMin; }
    int64_t acceptedMaximum() const { return m_acceptedMax; }

    // Tests run the modal dialog through this hook instead of exec(): it gets the built dialog
    // and returns the dialog result. Empty restores exec().
    using TestRunner = std::function<int(RynParamRangeDialog &)>;
    static void setTestRunner(TestRunner runner);

private:
    RynProtoScaledLimit m_limit;
    KovLineEdit *m_minEdit = nullptr;
    KovLineEdit *m_maxEdit = nullptr;
    int64_t m_acceptedMin = 0;
    int64_t m_acceptedMax = 0;
};
