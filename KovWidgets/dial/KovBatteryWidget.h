#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QColor>
#include <QString>
#include <QWidget>

// A battery symbol filled to the charge level: green, orange below 30 %, red below 15 %. Until a
// level is set, or after it is cleared, the interior is hatched instead: an empty symbol would read
// as a flat battery.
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
    // 0 when no level is known.
    int currentCharge() const;
    bool hasCharge() const { return m_hasCharge; }
    void clearCharge();
    // Charge as a fraction 0 … 1; 0 when no level is known.
    double chargeRatio() const;
    // A reading drawn inside the symbol (a supply voltage, say), in the given colour.
    void setText(const QString &text, const QColor &color);
    QString text() const { return m_text; }
    QColor textColor() const { return m_textColor; }
    // A lost battery is drawn empty in the lost grey and reads "--", until it is live again.
    void setLost(bool lost);
    bool isLost() const { return m_lost; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maxCharge = 100;
    int m_charge = 0;
    bool m_hasCharge = false;
    QString m_text;
    QColor m_textColor;
    bool m_lost = false;
};
