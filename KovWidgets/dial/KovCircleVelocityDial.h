#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/dial/KovAbstractGaugeDial.h"

// A round gauge (270° scale) with a needle, the value in the middle and the title below it.
class KOVWIDGETS_EXPORT KovCircleVelocityDial : public KovAbstractGaugeDial
{
    Q_OBJECT
public:
    explicit KovCircleVelocityDial(QWidget *parent = nullptr);
    ~KovCircleVelocityDial() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
