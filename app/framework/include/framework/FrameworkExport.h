// The framework is linked into the executable and into plug-ins loaded from files; both sides
// must see one definition of each interface and of the settings store.
#pragma once

#include <QtGlobal>

#if defined(LUMEYARD_FRAMEWORK_LIBRARY)
#define LUMEYARD_FRAMEWORK_EXPORT Q_DECL_EXPORT
#else
#define LUMEYARD_FRAMEWORK_EXPORT Q_DECL_IMPORT
#endif
