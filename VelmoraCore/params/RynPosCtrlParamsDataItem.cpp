/*
 * Hands the parent to QObject, which deletes the item along with a parent that is not null; the
 * gain accessors come from the field list expanded in the class.
 */
#include "VelmoraCore/params/RynPosCtrlParamsDataItem.h"

RynPosCtrlParamsDataItem::RynPosCtrlParamsDataItem(QObject *parent) : QObject(parent) {}
