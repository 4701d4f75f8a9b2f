#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <QWidget>

// Attitude instrument: an artificial horizon (sky above, ground below) that turns with the roll
// and moves with the pitch, a fixed aircraft symbol and the yaw read-out. Angles in degrees.
class KOVWIDGETS_EXPORT KovAircraftAttiDial : public QWidget
{
    Q_OBJECT
public:
    explicit KovAircraftAttiDial(QWidget *parent = nullptr);
    ~KovAircraftAttiDial() override;

    // Non-finite angles are shown as 0.
    void setAttiData(float roll, float pitch, float yaw);
    float roll() const { return m_roll; }
    float pitch() const { return m_pitch; }
    float yaw() const { return m_yaw; }
    // A lost dial rests level, in the lost grey, with "--" for the heading, until it is live again.
    void setLost(bool lost);
    bool isLost() const { return m_lost; }

    QSize sizeHint() const override;

    // Where the yaw read-out is drawn: a plate below the centre that the moving horizon and the
    // pitch ladder never reach, so the figure stays readable at any attitude.
    QRectF yawReadoutRect() const;

    // The pitch ladder shows within this band around the centre, fixed to the dial.
    QRectF pitchLadderRect() const;
    // A number of the pitch ladder as drawn at the current attitude: its degrees and the box of
    // its figures in widget coordinates (turned with the horizon).
    struct PitchLabel
    {
        int degrees = 0;
        QPolygonF box;
    };
    QList<PitchLabel> pitchLabels() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // From the horizon's own coordinates (origin on the horizon line, under the dial's centre at
    // level) to the widget's.
    QTransform horizonTransform() const;

    QPixmap fixedFace(const QColor &lines);

    QPixmap m_fixedFace;
    bool m_fixedFaceLost = false;
    float m_roll = 0.0f;
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    bool m_lost = false;
};
