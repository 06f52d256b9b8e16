// Test helper: stands in for the file-system image tool "mkfs.jffs2.exe" that the BIOS SAR
// branch runs. Tests copy it into the program folder under that name. It reads what to do from
// "mkfs.jffs2.mode" beside itself (missing: "ok"):
//   ok     writes the image named by -o (the arguments and the files below -d) and exits 0
//   empty  writes an empty image and exits 0
//   fail   writes the image and exits 1
//   none   writes nothing and exits 0
// Paths may be Windows-style or host paths.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/library.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::string input;
  std::string output;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    line += (i > 1 ? " " : "") + arg;
    if (arg == "-d" && i + 1 < argc) input = argv[i + 1];
    if (arg == "-o" && i + 1 < argc) output = argv[i + 1];
  }
  const std::string self = os::hostPath(os::currentExecutablePath());
  std::string mode = "ok";
  std::ifstream modeFile(fs::path(self).parent_path() / "mkfs.jffs2.mode");
  if (modeFile) std::getline(modeFile, mode);
  if (mode == "none") return 0;
  if (output.empty()) return 2;

  std::ofstream image(os::hostPath(output), std::ios::binary | std::ios::trunc);
  if (!image) return 3;
  if (mode == "empty") return 0;
  image << "JFFS2 " << line << '\n';
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(os::hostPath(input), error))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), os::hostPath(input)).generic_string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) image << file << '\n';
  return mode == "fail" ? 1 : 0;
}
