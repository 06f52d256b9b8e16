/*
 * Reads the notification log back for test assertions. logEntries splits the file into lines and
 * drops the date and time columns, hasEntry looks for one exact entry, and waitForEntry rereads
 * the file until that entry appears, so a test can follow a program that is still writing the log.
 */
#include "tests/unit/notifier/notifier_fakes.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/machine_root.h"

namespace notifier::test {

std::vector<std::string> logEntries(const std::string& hostPath) {
  std::vector<std::string> entries;
  const std::string text = skerry::test::readTextFile(hostPath);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // "Y-M-D\tHH:MM:SS.mmm\tTag: text"
    const std::size_t firstTab = line.find('\t');
    // Only a line with at least two tabs is trimmed; a line with fewer is kept whole. For example,
    // "A\tB\tWndProc: X" becomes "WndProc: X".
    const std::size_t secondTab = firstTab == std::string::npos ? firstTab : line.find('\t', firstTab + 1);
    entries.push_back(secondTab == std::string::npos ? line : line.substr(secondTab + 1));
    // Stepping past the newline means a file ending in '\n' yields no empty last entry, because
    // start then equals the text's size.
    start = end + 1;
  }
  return entries;
}

bool hasEntry(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool waitForEntry(const std::string& hostPath, const std::string& entry) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The whole file is read again on each pass, so entries written between polls are seen. The wait
  // gives up after 30 s of steady-clock time.
  while (!hasEntry(logEntries(hostPath), entry)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace notifier::test
