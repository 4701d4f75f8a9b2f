/*
 * Runs three Qt resource initialisers on the first call only, through a function-local static.
 */
#include "app/OskAppResources.h"

#include <QtGlobal>

void oskInitAppResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(velmora_images);
        Q_INIT_RESOURCE(velmora_bitmaps);
        Q_INIT_RESOURCE(velmora_styles);
        return true;
    }();
    Q_UNUSED(done);
}
