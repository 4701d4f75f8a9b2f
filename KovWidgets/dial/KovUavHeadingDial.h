#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QColor>
#include <QWidget>

// Compass rose that turns under a fixed aircraft mark, with the heading in degrees in the middle.
class KOVWIDGETS_EXPORT KovUavHeadingDial : public QWidget
{
    Q_OBJECT
public:
    explicit KovUavHeadingDial(QWidget *parent = nullptr);
    ~KovUavHeadingDial() override;

    // Any whole number of degrees; shown as 0 to 359.
    void setHeading(int heading);
    int heading() const;
    // The aircraft mark's colour and the colour of the rose's scale and read-out (grey while the
    // vehicle is not alive, for example).
    void setHeadingColor(const QColor &markColor, const QColor &scaleColor);
    // A lost dial rests north up, all in the lost grey, and reads "--" until it is live again; the
    // heading it was given is kept for then.
    void setLost(bool lost);
    bool isLost() const { return m_lost; }
    // The read-out in the middle: "--" while lost, else the heading in degrees.
    QString headingText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_heading = 0;
    QColor m_markColor;
    QColor m_scaleColor;
    bool m_lost = false;
};
