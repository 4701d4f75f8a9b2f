/*
 * Exports the library's symbols while VELMORACORE_LIBRARY is defined, and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(VELMORACORE_LIBRARY)
#define VELMORACORE_EXPORT Q_DECL_EXPORT
#else
#define VELMORACORE_EXPORT Q_DECL_IMPORT
#endif
