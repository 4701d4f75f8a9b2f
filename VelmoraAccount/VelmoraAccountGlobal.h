/*
 * Exports the library's symbols while it is being built and imports them in code that uses it.
 */
#pragma once

#include <QtGlobal>

#if defined(VELMORAACCOUNT_LIBRARY)
#define VELMORAACCOUNT_EXPORT Q_DECL_EXPORT
#else
#define VELMORAACCOUNT_EXPORT Q_DECL_IMPORT
#endif
