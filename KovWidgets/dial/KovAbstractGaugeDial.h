#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QString>
#include <QWidget>

// Title, value and range shared by the needle gauges; subclasses draw the face.
class KOVWIDGETS_EXPORT KovAbstractGaugeDial : public QWidget
{
    Q_OBJECT
public:
    ~KovAbstractGaugeDial() override;

    void setTitle(const QString &title);
    QString title() const;
    // Values outside the range stand the needle at its end; the read-out shows the value itself.
    // A non-finite value shows as 0.
    void setValue(double value);
    double value() const;
    // An empty or reversed range is ignored.
    void setRange(double minimum, double maximum);
    // A lost gauge rests at zero in the lost grey and reads "--", until it is live again.
    void setLost(bool lost);
    bool isLost() const { return m_lost; }

protected:
    explicit KovAbstractGaugeDial(QWidget *parent = nullptr);
    // Where the needle stands: 0 at the minimum, 1 at the maximum.
    double ratio() const;
    // Draws a needle gauge: a scale arc from startDegrees over spanDegrees (counter-clockwise
    // positive, as QPainter's arcs), the needle, the read-out in valueArea and the title in titleArea.
    void paintGauge(QPainter &painter, const QPointF &centre, double radius, double startDegrees, double spanDegrees,
                    const QRectF &valueArea, const QRectF &titleArea);

private:
    QString m_title;
    double m_value = 0.0;
    double m_minimum = -20.0;
    double m_maximum = 20.0;
    bool m_lost = false;
};
