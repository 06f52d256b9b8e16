/*
 * Keeps the program's subcommand registry, a function-local vector built on first use so each
 * command file's static registration finds it ready, and writes Output's wide text to its streams
 * as UTF-8.
 */
#include "tools/skerry-machine/subcommand.h"

#include <algorithm>
#include <cstring>

#include "common/text_conversion.h"

namespace skerry::machine {

namespace {

std::vector<Subcommand>& table() {
  static std::vector<Subcommand> subcommands;
  return subcommands;
}

void write(std::FILE* file, const std::wstring& text) {
  const std::string utf8 = text::wideToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), file);
}

}  // namespace

void Output::out(const std::wstring& text) { write(out_, text); }
void Output::err(const std::wstring& text) { write(err_, text); }

const std::vector<Subcommand>& subcommands() { return table(); }

const Subcommand* findSubcommand(const std::string& name) {
  for (const Subcommand& subcommand : table())
    if (name == subcommand.name) return &subcommand;
  return nullptr;
}

SubcommandRegistration::SubcommandRegistration(const Subcommand& subcommand) {
  auto& all = table();
  // Inserts before the first name that sorts after the new one, keeping the table in strcmp order
  // whatever order the files initialize in.
  auto at = std::find_if(all.begin(), all.end(), [&](const Subcommand& other) {
    return std::strcmp(other.name, subcommand.name) > 0;
  });
  all.insert(at, subcommand);
}

bool isHelpRequest(const std::wstring& arg) {
  return arg == L"--help" || arg == L"-h" || arg == L"/?" || arg == L"-?";
}

}  // namespace skerry::machine
