// What an instance of the program ended in the middle of its work leaves of the per-user
// settings: folders of the store's copy and a temporary of the file's write beside the file.
#pragma once

#include <QString>

namespace settingswrite {

// Takes away such leftovers of the settings file at `path` that no live instance holds, and
// only those: every name checked is one this program makes, holding only what it puts there.
void removeLeftovers(const QString& path);

}  // namespace settingswrite
