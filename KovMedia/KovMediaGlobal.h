/*
 * Exports the library's symbols when KOVMEDIA_LIBRARY is defined, otherwise imports them.
 */
#pragma once

#include <QtGlobal>

#if defined(KOVMEDIA_LIBRARY)
#define KOVMEDIA_EXPORT Q_DECL_EXPORT
#else
#define KOVMEDIA_EXPORT Q_DECL_IMPORT
#endif
