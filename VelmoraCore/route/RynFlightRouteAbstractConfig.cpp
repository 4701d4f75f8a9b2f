/*
 * Carries the identity and the counts of a route and decides which texts may serve as its id;
 * every setter leaves early on an equal value, so a caller may write the same value repeatedly
 * without waking a listener.
 */
#include "VelmoraCore/route/RynFlightRouteAbstractConfig.h"

#include "KovCore/util/KovFunctions.h"

namespace {
// A 128-bit UUID written at 4 bits a digit, without dashes or braces.
constexpr int kIdLength = 32;
}

RynFlightRouteAbstractConfig::RynFlightRouteAbstractConfig(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
{}

RynFlightRouteAbstractConfig::RynFlightRouteAbstractConfig(QObject *parent) : QObject(parent), m_id(createFreshId()) {}

RynFlightRouteAbstractConfig::~RynFlightRouteAbstractConfig() = default;

QString RynFlightRouteAbstractConfig::createFreshId()
{
    return KovFunctions::createUuid(true);
}

bool RynFlightRouteAbstractConfig::isValidId(const QString &text)
{
    if (text.size() != kIdLength)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Plain ASCII ranges, since QChar's own digit test also accepts digits of other scripts.
        // Upper case passes too, although fresh ids are lower case.
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

void RynFlightRouteAbstractConfig::setName(const QString &name)
{
    if (m_name == name)
        return;
    // Stored before the signal, so that a slot reading name() gets the new text.
    m_name = name;
    emit nameChanged();
}

void RynFlightRouteAbstractConfig::setId(const QString &id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit idChanged();
}

void RynFlightRouteAbstractConfig::setNumber(uchar number)
{
    if (m_number == number)
        return;
    m_number = number;
    emit numberChanged();
}

void RynFlightRouteAbstractConfig::setRepeatTimes(uchar times)
{
    if (m_repeatTimes == times)
        return;
    m_repeatTimes = times;
    emit repeatTimesChanged();
}
