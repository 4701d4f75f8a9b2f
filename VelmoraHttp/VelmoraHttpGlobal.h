/*
 * Sets the export macro: export inside the library, import elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(VELMORAHTTP_LIBRARY)
#define VELMORAHTTP_EXPORT Q_DECL_EXPORT
#else
#define VELMORAHTTP_EXPORT Q_DECL_IMPORT
#endif
