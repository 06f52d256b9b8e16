/*
 * Path helpers over os/: joining names, making and removing folder trees, copying a folder tree,
 * and testing existence. deleteFolder and CopyFileInDir build each child path with joinPath and
 * call themselves for sub-folders. fileExistsLogged uses the private parentOf to pick which system
 * error code to log.
 */
#include "imagematch/files/file_helpers.h"

#include <algorithm>
#include <vector>

#include "imagematch/log/lib_log.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string parentOf(const std::string& path) {
  const std::string trimmed = withoutTrailingSeparators(path);
  const std::size_t slash = trimmed.find_last_of("\\/");
  // Example: "C:\a\b\" is trimmed to "C:\a\b", whose last separator is at index 4, so the result
  // is "C:\a". A name with no separator gives an empty parent.
  return slash == std::string::npos ? std::string() : trimmed.substr(0, slash);
}

}  // namespace

std::string withTrailingBackslash(std::string folder) {
  // An empty folder becomes a single backslash, which is why joinPath handles empty before calling
  // this.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  // An empty folder returns the name unchanged, so a relative name is not turned into a root path.
  if (folder.empty()) return name;
  return withTrailingBackslash(folder) + name;
}

void makeFolders(const std::string& path) {
  std::string windows = path;
  // A host path (a program outside the machine root) keeps its slashes.
  if (windows.empty() || windows.front() != '/') std::replace(windows.begin(), windows.end(), '/', '\\');
  const std::size_t last = windows.find_last_of("\\/");
  // Only the part before the last separator is created: "C:\a\b\f.txt" creates "C:\a\b", and a
  // path ending in a separator creates all of itself. No separator, or only a leading one, leaves
  // nothing to create.
  if (last == std::string::npos || last == 0) return;
  os::createDirectories(wide(windows.substr(0, last)));
}

bool deleteFolder(const std::string& path) {
  const std::wstring folder = wide(path);
  std::vector<os::DirEntry> entries;
  if (os::listDirectory(folder, entries) == ERROR_SUCCESS) {
    for (const os::DirEntry& entry : entries) {
      const std::string child = joinPath(path, narrow(entry.name));
      if (entry.isDirectory) {
        // A link to a folder is removed as a link: what it points at is not ours to empty.
        if (os::removeFile(wide(child)) == ERROR_SUCCESS) continue;
        logDetail("%s", child.c_str());
        // The folder could not be removed as a link, so it is a real folder and is emptied
        // recursively. Its own removal happens at the end of that inner call, and the result is
        // not checked here.
        deleteFolder(child);
      } else {
        os::removeFile(wide(child));
      }
    }
  }
  // Removal is tried even when the listing failed. The result reflects only this final removal,
  // not the removal of the children.
  if (os::removeDirectory(folder) != ERROR_SUCCESS) {
    logError("Delete dir failed, %s", path.c_str());
    return false;
  }
  return true;
}

bool CopyFileInDir(const std::string& destinationFolder, const std::string& sourceFolder) {
  logDetail("CopyFileInDir enter. Source Dir = %s, Dest Dir = %s", sourceFolder.c_str(),
            destinationFolder.c_str());
  if (destinationFolder.empty() || sourceFolder.empty()) {
    logError("CopyFileInDir failed.");
    return false;
  }
  std::vector<os::DirEntry> entries;
  if (os::listDirectory(wide(sourceFolder), entries) != ERROR_SUCCESS) return false;
  // Every file is tried, but a copy with a file missing is no copy: the caller must not hand a
  // partial set of images on.
  bool complete = true;
  for (const os::DirEntry& entry : entries) {
    const std::string name = narrow(entry.name);
    const std::string source = joinPath(sourceFolder, name);
    const std::string destination = joinPath(destinationFolder, name);
    if (entry.isDirectory) {
      os::createDirectories(wide(destination));
      // The recursive call is evaluated before complete, so every sub-folder is still copied after
      // an earlier failure.
      complete = CopyFileInDir(destination, source) && complete;
      continue;
    }
    logDetail("%s", source.c_str());
    if (os::copyFile(wide(source), wide(destination), true) != ERROR_SUCCESS) {
      logError("CopyFile faild");
      complete = false;
    }
  }
  return complete;
}

bool pathExists(const std::string& path) { return os::fileExists(wide(path)); }

bool fileExistsLogged(const std::string& path) {
  if (pathExists(path)) return true;
  const std::string parent = parentOf(path);
  // The code depends on the parent. Parent present or no parent at all gives FILE_NOT_FOUND.
  // Parent missing gives PATH_NOT_FOUND: for "C:\x\y.bin" with no "C:\x", PATH_NOT_FOUND is
  // logged.
  const DWORD code = (parent.empty() || os::directoryExists(wide(parent))) ? ERROR_FILE_NOT_FOUND
                                                                           : ERROR_PATH_NOT_FOUND;
  logError("%s file is not exist error=%lu", path.c_str(), static_cast<unsigned long>(code));
  return false;
}

}  // namespace imagematch
