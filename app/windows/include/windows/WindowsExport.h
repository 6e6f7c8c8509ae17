/*
 * Exports the marked classes while the library is built, imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(LUMEYARD_WINDOWS_LIBRARY)
#define LUMEYARD_WINDOWS_EXPORT Q_DECL_EXPORT
#else
#define LUMEYARD_WINDOWS_EXPORT Q_DECL_IMPORT
#endif
