#pragma once
// Putting a prepared folder (a backup or a staging folder) in the place of a working folder.
#include <string>

namespace imagematch {

// Removes `target` when it exists, then renames `source` to `target`. Paths may end with a
// backslash. True when `source` now is `target`.
bool replaceFolder(const std::string& target, const std::string& source);

// The rollback rule: both exist -> the backup replaces the folder; only the backup -> it is
// moved to the folder; only the folder -> used unchanged (true); neither -> false.
bool restoreFromBackup(const std::string& folder, const std::string& backup);

}  // namespace imagematch
