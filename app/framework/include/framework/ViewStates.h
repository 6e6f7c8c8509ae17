// Checks of the view states and geometries that the toolkit writes, made before one is handed
// back to it: its restore functions trust their input, so a damaged state read from the
// settings file can crash the program or make it allocate without bound.
#pragma once

#include <QByteArray>
#include <QRect>
#include <Qt>

#include "framework/FrameworkExport.h"

namespace viewstates {

// A header state of this toolkit version for a header of `sections` sections.
LUMEYARD_FRAMEWORK_EXPORT bool headerStateFits(const QByteArray& state, int sections, Qt::Orientation orientation);
// A splitter state for a splitter of `widgets` widgets.
LUMEYARD_FRAMEWORK_EXPORT bool splitterStateFits(const QByteArray& state, int widgets, Qt::Orientation orientation);
// A widget geometry as saveGeometry writes it.
LUMEYARD_FRAMEWORK_EXPORT bool geometryFits(const QByteArray& geometry);
// The normal geometry held in a geometry that geometryFits takes; a null rectangle otherwise.
LUMEYARD_FRAMEWORK_EXPORT QRect normalGeometryOf(const QByteArray& geometry);
// The geometry with its normal geometry (the window's place when not maximised) replaced;
// unchanged when it is not one that geometryFits takes or `normal` is not valid.
LUMEYARD_FRAMEWORK_EXPORT QByteArray withNormalGeometry(const QByteArray& geometry, const QRect& normal);
// A main window's dock and tool bar layout as saveState(version) writes it. Names are not
// matched against the window's widgets: the toolkit keeps a place for a dock widget it does
// not have (a plug-in missing this time) and passes over an unknown tool bar.
LUMEYARD_FRAMEWORK_EXPORT bool mainWindowStateFits(const QByteArray& state, int version);

}  // namespace viewstates
