#pragma once

// The figures no vehicle can have as rows of the views' data-driven tests.

#include "VelmoraVehicleSim/SimImpossibleFigures.h"

#include <QtTest>

#include <initializer_list>

namespace TeleViewsTest {

using ::ImpossibleFigure;
using ::setImpossibleFigure;

// A data table of the figures a view shows, in the column "figure"; a view shows each as
// unknown, and the figure again once a possible one comes.
inline void addImpossibleFigureRows(std::initializer_list<ImpossibleFigure> figures)
{
    QTest::addColumn<int>("figure");
    for (ImpossibleFigure figure : figures) {
        switch (figure) {
        case ImpossibleFigure::Latitude: QTest::newRow("latitude 214.7°") << int(figure); break;
        case ImpossibleFigure::Longitude: QTest::newRow("longitude -214.7°") << int(figure); break;
        case ImpossibleFigure::Altitude: QTest::newRow("altitude 21 474 836 m") << int(figure); break;
        case ImpossibleFigure::SupplyVoltage: QTest::newRow("supply 6 553.5 V") << int(figure); break;
        case ImpossibleFigure::Roll: QTest::newRow("roll -327.7°") << int(figure); break;
        case ImpossibleFigure::Yaw: QTest::newRow("yaw -3 276.8°") << int(figure); break;
        }
    }
}

} // namespace TeleViewsTest
