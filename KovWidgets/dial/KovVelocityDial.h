#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/dial/KovAbstractGaugeDial.h"

// A half-round gauge: an arc from the minimum to the maximum with a needle, the title below.
class KOVWIDGETS_EXPORT KovVelocityDial : public KovAbstractGaugeDial
{
    Q_OBJECT
public:
    explicit KovVelocityDial(QWidget *parent = nullptr);
    ~KovVelocityDial() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
