#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QWidget>

// A battery symbol filled to the charge level: green, orange below 30 %, red below 15 %.
class KOVWIDGETS_EXPORT KovBatteryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KovBatteryWidget(QWidget *parent = nullptr);
    ~KovBatteryWidget() override;

    // A maximum below 1 counts as 1.
    void setMaxCharge(int maxCharge);
    int maxCharge() const;
    // Clamped to 0 … maximum.
    void setCurrentCharge(int charge);
    int currentCharge() const;
    // Charge as a fraction 0 … 1.
    double chargeRatio() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maxCharge = 100;
    int m_charge = 0;
};
