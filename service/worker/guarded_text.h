#pragma once
// A short 8-bit text in a fixed array (a char[N] field of the Windows original) that several
// threads read and write: every access takes the lock, readers get a copy.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

template <std::size_t N>
class GuardedText {
  static_assert(N > 0);

 public:
  GuardedText() = default;
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  std::string get() const {
    std::lock_guard<std::mutex> guard(m_lock);
    const void* end = std::memchr(m_text, 0, N);
    return std::string(m_text, end ? static_cast<const char*>(end) - m_text : N);
  }
  // Keeps at most N - 1 bytes, like a bounded copy into the array; null clears.
  void set(const char* text) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::memset(m_text, 0, N);
    if (text) std::strncpy(m_text, text, N - 1);
  }
  void set(const std::string& text) { set(text.c_str()); }
  void clear() { set(nullptr); }
  bool empty() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_text[0] == '\0';
  }

  static constexpr std::size_t capacity() { return N; }

 private:
  mutable std::mutex m_lock;
  char m_text[N] = {};
};
