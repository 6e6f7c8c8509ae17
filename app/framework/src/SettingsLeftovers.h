// What an instance of the program ended in the middle of its work leaves of the per-user
// settings: folders of the store's copy and a temporary of the file's write beside the file.
#pragma once

#include <QString>

namespace settingswrite {

// Takes away such leftovers of the settings file at `path` that no live instance holds, and
// only those: every folder removed carries the store's mark and holds only what the store puts
// there, and every file removed carries the writer's fixed infix.
void removeLeftovers(const QString& path);

}  // namespace settingswrite
