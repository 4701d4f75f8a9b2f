#include "app/mainctrl/FlightStatusText.h"

#include <QCoreApplication>

#include <array>

namespace {

const char *const kContext = "FlightStatusText";

template <size_t N>
QString lookup(const std::array<const char *, N> &texts, unsigned char value)
{
    if (value >= texts.size()) {
        return QStringLiteral("--");
    }
    return QCoreApplication::translate(kContext, texts[value]);
}

} // namespace

namespace FlightStatusText {

QString flightModeText(unsigned char flightMode)
{
    static const std::array<const char *, 11> texts{"姿态", "手动", "定高", "自动", "引导", "定点",
                                                    "返航", "环绕", "起飞", "降落", "光流定点"};
    return lookup(texts, flightMode);
}

QString flightStateText(unsigned char flightState)
{
    static const std::array<const char *, 7> texts{"未飞行", "爬升中", "悬停中", "航行中", "下降中", "怠速中", "手动飞行中"};
    return lookup(texts, flightState);
}

QString armedText(unsigned char armedState)
{
    static const std::array<const char *, 2> texts{"未解锁", "已解锁"};
    return lookup(texts, armedState);
}

} // namespace FlightStatusText
