/*
 * Marks classes for export when building the library, otherwise for import.
 */
#pragma once

#include <QtGlobal>

#if defined(KOVCORE_LIBRARY)
#define KOVCORE_EXPORT Q_DECL_EXPORT
#else
#define KOVCORE_EXPORT Q_DECL_IMPORT
#endif
