/*
 * Constructs the attitude gain item as a plain QObject child.
 */
#include "VelmoraCore/params/RynFixedStabCtrlParamsDataItem.h"

RynFixedStabCtrlParamsDataItem::RynFixedStabCtrlParamsDataItem(QObject *parent) : QObject(parent) {}
