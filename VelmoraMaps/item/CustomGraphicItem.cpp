/*
 * Defines the base item's empty constructor and destructor out of line.
 */
#include "VelmoraMaps/item/CustomGraphicItem.h"

CustomGraphicItem::CustomGraphicItem() = default;

CustomGraphicItem::~CustomGraphicItem() = default;
