/*
 * Constructs the position gain item as a plain QObject child.
 */
#include "VelmoraCore/params/RynFixedPosCtrlParamsDataItem.h"

RynFixedPosCtrlParamsDataItem::RynFixedPosCtrlParamsDataItem(QObject *parent) : QObject(parent) {}
