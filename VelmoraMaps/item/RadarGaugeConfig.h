#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QString>

#include <optional>

// How a radar range gauge looks and how far it reaches.
struct VELMORAMAPS_EXPORT RadarGaugeConfig
{
    // The finest spoke spacing and the most rings a gauge draws; below and above them the
    // geometry would grow without bound on a mistyped value.
    static constexpr double kMinBearingStepDeg = 0.5;
    static constexpr int kMaxRingLimit = 200;
    static constexpr int kDefaultRingLimit = 20;

    double ringSpacingKm = 1.0;   // ring i has radius i x ringSpacingKm
    double bearingStepDeg = 30.0; // spokes from north (0) on
    bool showLabels = true;
    std::optional<double> maxRangeKm; // rings stop at this range when set
    std::optional<int> maxRingCount;  // 20 when empty
    QColor lineColor = QColor(230, 235, 240, 195);
    QColor textColor = QColor(248, 250, 252, 255);
    double lineWidth = 1.0;      // item units, not cosmetic
    double fontPixelSize = 10.0; // before the small-gauge reductions

    bool isValid() const;
    // 0 when not valid.
    int ringCount() const;
};

// One label of the gauge, centred on pos (item coordinates).
struct RadarGaugeLabel
{
    enum Kind : int { Bearing = 0, Ring = 1 };

    QString text;
    QPointF pos;
    int kind = Bearing;
    int ringIndex = -1; // 1 ... ring count for a ring label
};

// The gauge's geometry in item coordinates, the centre at (0, 0).
struct RadarGaugeLayout
{
    QList<QPolygonF> rings;        // closed, innermost first
    QList<QLineF> spokes;          // from the centre to the outermost ring
    QList<RadarGaugeLabel> labels; // ring labels in ring order, then bearing labels
    double maxRadius = 0.0;        // pixels, farthest ring point, ring-label anchor or spoke end
    int ringCount = 0;
    bool valid = false;
};
