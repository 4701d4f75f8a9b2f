/*
 * Constructs the gains item; m_data starts as its type default-initialises it.
 */
#include "VelmoraCore/params/RynStabCtrlParamsDataItem.h"

RynStabCtrlParamsDataItem::RynStabCtrlParamsDataItem(QObject *parent) : QObject(parent) {}
