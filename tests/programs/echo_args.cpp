// Test helper: records its arguments, its working folder and a few environment variables in
// the file named by SKERRY_TEST_ECHO_FILE (default: echo_args.out in its machine root), then
// exits with the number in SKERRY_TEST_EXIT_CODE (default 0), or aborts when that says
// "abort". Each record is "key\0value\0", so any argument text comes back unchanged.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string file;
  if (const char* named = std::getenv("SKERRY_TEST_ECHO_FILE"))
    file = named;
  else if (const char* root = std::getenv("SKERRY_MACHINE_ROOT"))
    file = std::string(root) + "/echo_args.out";
  else
    return 2;
  std::string records;
  auto add = [&records](const std::string& key, const std::string& value) {
    records += key;
    records += '\0';
    records += value;
    records += '\0';
  };
  for (int i = 1; i < argc; ++i) add("arg", argv[i]);
  for (const char* name : {"SKERRY_TEST_ECHO_VALUE", "SKERRY_MACHINE_ROOT", "SKERRY_TIME_SCALE"})
    if (const char* value = std::getenv(name)) add(name, value);
  add("cwd", std::filesystem::current_path().string());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << records;
    if (!out) return 3;
  }
  std::string exitCode = std::getenv("SKERRY_TEST_EXIT_CODE") ? std::getenv("SKERRY_TEST_EXIT_CODE") : "0";
  if (exitCode == "abort") std::abort();
  return std::atoi(exitCode.c_str());
}
