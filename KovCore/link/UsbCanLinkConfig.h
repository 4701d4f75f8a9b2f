#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <array>

// One CAN frame as the adapter library lays it out (24 bytes). The link moves these records
// between the library and its owner unchanged and never looks inside.
struct VCI_CAN_OBJ
{
    quint32 id;
    quint32 timeStamp;
    quint8 timeFlag;
    quint8 sendType;
    quint8 remoteFlag;
    quint8 externFlag;
    quint8 dataLen;
    quint8 data[8];
    quint8 reserved[3];
};
static_assert(sizeof(VCI_CAN_OBJ) == 24, "the adapter library expects 24-byte frame records");

Q_DECLARE_METATYPE(VCI_CAN_OBJ)

// Which adapter and channel a USB-CAN link opens, and how the channel is initialised.
struct UsbCanLinkConfig
{
    quint32 deviceType = 0;  // adapter type number as the library counts them
    quint32 deviceIndex = 0; // which adapter of that type
    quint32 canIndex = 0;    // which CAN channel of the adapter
    // The channel initialisation record exactly as the library's init call takes it (acceptance
    // filter, bus timing, working mode); passed through untouched.
    std::array<quint8, 16> initConfig{};
};
