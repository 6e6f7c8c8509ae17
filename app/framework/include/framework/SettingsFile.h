// The check of the per-user settings file made before the toolkit reads it. The toolkit's
// reader turns "@Variant(...)" values back into objects with readers that trust the counts
// they find: a damaged colour list, pen or image in the file makes it allocate without bound
// and ends the program at start. Only the serialised types this program writes pass.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "framework/FrameworkExport.h"

namespace settingsfile {

// The file's text without the entries holding a serialised value of another type, or one
// this check cannot read as the toolkit would; `dropped` receives each such entry's
// key, behind its group.
LUMEYARD_FRAMEWORK_EXPORT QByteArray withoutUnsafeValues(const QByteArray& text, QStringList* dropped);

}  // namespace settingsfile
