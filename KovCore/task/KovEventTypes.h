#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QEvent>

// Every custom event type of the process, registered with Qt in one place and in one fixed order
// the first time any of them is asked for, so the numbers never depend on which library or object
// file happened to initialise first. KovCore asks for them while it loads.
//
// Order of registration (each takes the highest user type still free):
//   HttpReply, MqttConnect, MqttDisconnect, MqttMessage, MainThreadExec, RequestTimeout.
class KOVCORE_EXPORT KovEventTypes
{
public:
    enum Kind {
        HttpReply,   // a finished HTTP request, lane thread -> lane object
        MqttConnect, // MQTT library notifications -> receiver's thread
        MqttDisconnect,
        MqttMessage,
        MainThreadExec, // a function to run in the GUI thread
        RequestTimeout, // a vehicle request that timed out, request-queue thread -> vehicle
        KindCount
    };

    static QEvent::Type type(Kind kind);

    static QEvent::Type httpReply() { return type(HttpReply); }
    static QEvent::Type mqttConnect() { return type(MqttConnect); }
    static QEvent::Type mqttDisconnect() { return type(MqttDisconnect); }
    static QEvent::Type mqttMessage() { return type(MqttMessage); }
    static QEvent::Type mainThreadExec() { return type(MainThreadExec); }
    static QEvent::Type requestTimeout() { return type(RequestTimeout); }

    KovEventTypes() = delete;
};
