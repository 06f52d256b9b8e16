/*
 * Puts a prepared folder in a working folder's place by deleting the target and renaming the
 * source.
 */
#include "imagematch/selection/folder_swap.h"

#include "imagematch/files/file_helpers.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

// Strips trailing "\" or "/" so "C:\Data\" and "C:\Data" name the same folder; a one-character
// path is kept.
std::string bare(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

bool replaceFolder(const std::string& target, const std::string& source) {
  const std::string to = bare(target);
  const std::string from = bare(source);
  if (pathExists(to)) deleteFolder(to);
  return os::moveFile(wide(from), wide(to)) == ERROR_SUCCESS;
}

bool restoreFromBackup(const std::string& folder, const std::string& backup) {
  if (pathExists(bare(backup))) return replaceFolder(folder, backup);
  return pathExists(bare(folder));
}

}  // namespace imagematch
