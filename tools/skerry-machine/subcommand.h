#pragma once
// The subcommands of skerry-machine. Each lives in its own file and registers itself with
// one SubcommandRegistration at namespace scope, so adding one ("sc", "session", "power"...)
// touches no other file.
#include <cstdio>
#include <string>
#include <vector>

namespace skerry::machine {

// Where a subcommand prints: standard output and error unless --stdout/--stderr name files.
// Text is wide inside the tool and UTF-8 on the way out.
class Output {
 public:
  Output(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  void out(const std::wstring& text);
  void err(const std::wstring& text);
  void outLine(const std::wstring& text) { out(text + L"\n"); }
  void errLine(const std::wstring& text) { err(text + L"\n"); }

 private:
  std::FILE* out_;
  std::FILE* err_;
};

struct Subcommand {
  const char* name;
  const char* summary;  // one line for the program's --help
  // Arguments after the subcommand's name; the return value is the process exit code.
  int (*run)(const std::vector<std::wstring>& args, Output& io);
};

const std::vector<Subcommand>& subcommands();
const Subcommand* findSubcommand(const std::string& name);

struct SubcommandRegistration {
  explicit SubcommandRegistration(const Subcommand& subcommand);
};

// "--help", "-h" or "/?": the usual ways to ask for help.
bool isHelpRequest(const std::wstring& arg);

}  // namespace skerry::machine
