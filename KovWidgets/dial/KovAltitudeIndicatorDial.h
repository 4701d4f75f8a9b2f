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
    // A lost tape rests at zero with its pointer in the lost grey, until it is live again.
    void setLost(bool lost);
    bool isLost() const { return m_lost; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_alt = 0;
    bool m_lost = false;
};
