/*
 * Sets the export macro: export inside the library, import elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(VELMORAMAPS_LIBRARY)
#define VELMORAMAPS_EXPORT Q_DECL_EXPORT
#else
#define VELMORAMAPS_EXPORT Q_DECL_IMPORT
#endif
