/*
 * Defines the macro that exports the kit's classes when KOVWIDGETS_LIBRARY is defined and imports
 * them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(KOVWIDGETS_LIBRARY)
#define KOVWIDGETS_EXPORT Q_DECL_EXPORT
#else
#define KOVWIDGETS_EXPORT Q_DECL_IMPORT
#endif
