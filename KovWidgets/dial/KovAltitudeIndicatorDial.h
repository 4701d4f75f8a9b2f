#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QWidget>

// A vertical altitude tape: the scale scrolls under a fixed pointer. The altitude is given in
// centimetres (metres × 100).
class KOVWIDGETS_EXPORT KovAltitudeIndicatorDial : public QWidget
{
    Q_OBJECT
public:
    explicit KovAltitudeIndicatorDial(QWidget *parent = nullptr);
    ~KovAltitudeIndicatorDial() override;

    void setAlt(int altCentimetres);
    int alt() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_alt = 0;
};
