#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/basic/KovLineEdit.h"

class QLabel;

// A line edit that shows its unit ("m", "m/s") inside the box, right of the input; the unit is
// not part of text(). An empty unit shows nothing.
class KOVWIDGETS_EXPORT KovUnitLineEdit : public KovLineEdit
{
    Q_OBJECT
public:
    explicit KovUnitLineEdit(QWidget *parent = nullptr);
    ~KovUnitLineEdit() override;

    void setUnit(const QString &unit);
    QString unit() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeUnit();

    QLabel *m_unitLabel = nullptr;
};
