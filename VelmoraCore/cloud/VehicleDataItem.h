#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

// One vehicle registered to the user's account on the backend. GUI thread.
class VELMORACORE_EXPORT VehicleDataItem : public QObject
{
    Q_OBJECT
public:
    explicit VehicleDataItem(QObject *parent = nullptr);
    VehicleDataItem(const QString &vehicleCode, const QString &name, int vehicleLocalId, QObject *parent = nullptr);

    QString vehicleCode() const { return m_vehicleCode; }
    QString name() const { return m_name; }
    int vehicleLocalId() const { return m_vehicleLocalId; } // 0 when none

    // A value equal to the current one changes nothing and emits nothing.
    void setVehicleCode(const QString &vehicleCode);
    void setName(const QString &name);
    void setVehicleLocalId(int vehicleLocalId);

signals:
    void vehicleCodeChanged();
    void nameChanged();
    void vehicleLocalIdChanged();
    void dataChanged();

private:
    QString m_vehicleCode;
    QString m_name;
    int m_vehicleLocalId = 0;
};

Q_DECLARE_METATYPE(std::shared_ptr<VehicleDataItem>)
