#pragma once

#include <QMetaType>
#include <QtGlobal>

// Level of one console line; shared by the core's console feed and the widget library's text console.
enum KovLogLevel : qint32 {
    KovLogDebug = 0,
    KovLogInfo = 1,
    KovLogWarning = 2,
    KovLogError = 3,
};

Q_DECLARE_METATYPE(KovLogLevel)
