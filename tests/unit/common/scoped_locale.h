#pragma once
// Sets the process locale for one test and puts the old one back, so that running all cases
// in one process (the binary run by hand) leaves no trace.
#include <clocale>
#include <string>

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    m_saved = current ? current : "C";
    m_active = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool active() const { return m_active; }

 private:
  std::string m_saved;
  bool m_active = false;
};
