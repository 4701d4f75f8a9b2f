#pragma once

#include <QObject>

// Names the object that receives a vehicle's command time-out events. The vehicle owns it and
// hands it with every queued request; the request queue's thread only reads it, so it must
// outlive the vehicle's queue (the vehicle stops its queue before freeing it).
class VehicleTimeoutTarget
{
public:
    explicit VehicleTimeoutTarget(QObject *receiver) : m_receiver(receiver) {}

    QObject *receiver() const { return m_receiver; }

private:
    QObject *m_receiver = nullptr;
};
