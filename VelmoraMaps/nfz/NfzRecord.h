#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// One no-fly zone as the station keeps it. Coordinates are WGS-84 degrees; a ring point holds the
// latitude in x and the longitude in y.
struct NfzRecord
{
    qint64 id = 0;
    QString name;
    int shape = 1; // 0 circle, anything else a polygon given by ring
    QColor strokeColor;
    QColor fillColor;
    double lat = 0.0; // circle centre
    double lng = 0.0;
    double radius = 0.0; // circle radius, metres
    QList<QPointF> ring;
    // Bounding box; all 0 when neither ring, circle nor box keys give one.
    double minLat = 0.0;
    double maxLat = 0.0;
    double minLng = 0.0;
    double maxLng = 0.0;
};

// Every key of one zone object as read from the zone document, before it becomes an NfzRecord.
// Empty when the key is absent or null.
struct NfzRawRecord
{
    std::optional<std::int64_t> id;
    std::optional<std::string> areaId;
    std::optional<std::string> name;
    std::optional<std::int32_t> type;
    std::optional<std::int32_t> level;
    std::optional<std::string> color;
    std::optional<std::int32_t> height;
    std::optional<std::string> country;
    std::optional<std::string> city;
    std::optional<std::int64_t> beginAt;
    std::optional<std::int64_t> endAt;
    std::optional<std::string> description;
    std::optional<std::string> address;
    std::optional<std::int32_t> dataSource;
    std::optional<std::int32_t> shape;
    std::optional<double> lng;
    std::optional<double> lat;
    std::optional<double> radius;
    std::optional<std::string> geometry;
    std::optional<double> bboxMinLng;
    std::optional<double> bboxMaxLng;
    std::optional<double> bboxMinLat;
    std::optional<double> bboxMaxLat;
    std::optional<std::string> createTime;
    std::optional<std::string> updateTime;
};
