#pragma once
// Folder creation, removal and copying, and the existence test, over os/ (Windows-style paths,
// 8-bit text).
#include <string>

namespace imagematch {

// Joins a folder and a name with exactly one backslash between them.
std::string joinPath(const std::string& folder, const std::string& name);
// The folder with a trailing backslash.
std::string withTrailingBackslash(std::string folder);

// Turns every slash into a backslash and creates every folder level up to the last backslash
// of the path; existing levels are fine.
void makeFolders(const std::string& path);

// Removes the folder with everything in it; true when the folder itself was removed.
bool deleteFolder(const std::string& path);

// Copies every file of the source folder into the destination folder, and every sub-folder
// recursively into a sub-folder of the same name. A file that cannot be copied is logged and
// the copy goes on; the result is true only when the source could be listed and every file
// was copied.
bool CopyFileInDir(const std::string& destinationFolder, const std::string& sourceFolder);

// True when the path exists; otherwise logs the path and the system error code.
bool fileExistsLogged(const std::string& path);
// The same test without a log line, for callers that log their own message.
bool pathExists(const std::string& path);

}  // namespace imagematch
