#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/route/RynFlightRouteType.h"

#include <QObject>
#include <QString>

// Name, id, number and repeat count of a route, and how it is built. The id names the route's file
// in the route store. Setters store and announce only a change. GUI thread.
class VELMORACORE_EXPORT RynFlightRouteAbstractConfig : public QObject
{
    Q_OBJECT
public:
    // Keeps id as given, also an empty one.
    RynFlightRouteAbstractConfig(const QString &id, QObject *parent = nullptr);
    // A fresh id (createFreshId).
    explicit RynFlightRouteAbstractConfig(QObject *parent = nullptr);
    ~RynFlightRouteAbstractConfig() override;

    virtual RynFlightRouteType type() const = 0;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString id() const { return m_id; }
    void setId(const QString &id);
    uchar number() const { return m_number; }
    void setNumber(uchar number);
    uchar repeatTimes() const { return m_repeatTimes; }
    void setRepeatTimes(uchar times);

    // A random id of the store's own form: 32 lower-case hexadecimal digits.
    static QString createFreshId();
    // Whether text has the store's id form (32 hexadecimal digits, nothing else), the only form
    // that may become a file name.
    static bool isValidId(const QString &text);

signals:
    void nameChanged();
    void idChanged();
    void numberChanged();
    void repeatTimesChanged();

private:
    QString m_name;
    QString m_id;
    uchar m_number = 0;
    uchar m_repeatTimes = 0;
};
