#include "app/mainctrl/FlightStatusText.h"

#include <QCoreApplication>

#include <array>

// The texts are marked for the translation tools under the context they are looked up in, so a
// translation file can word them differently.
#define FST(text) QT_TRANSLATE_NOOP("FlightStatusText", text)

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
    static const std::array<const char *, 11> texts{FST("姿态"), FST("手动"), FST("定高"),    FST("自动"),
                                                    FST("引导"), FST("定点"), FST("返航"),    FST("环绕"),
                                                    FST("起飞"), FST("降落"), FST("光流定点")};
    return lookup(texts, flightMode);
}

QString flightStateText(unsigned char flightState)
{
    static const std::array<const char *, 7> texts{FST("未飞行"), FST("爬升中"), FST("悬停中"),    FST("航行中"),
                                                   FST("下降中"), FST("怠速中"), FST("手动飞行中")};
    return lookup(texts, flightState);
}

QString armedText(unsigned char armedState)
{
    static const std::array<const char *, 2> texts{FST("未解锁"), FST("已解锁")};
    return lookup(texts, armedState);
}

} // namespace FlightStatusText
