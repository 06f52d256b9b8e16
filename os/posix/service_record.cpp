/*
 * Converts a ServiceRecord to the line-per-field text described in the header and back again.
 * encodeRecord uses a small Writer that appends the header line and then one key=value line per
 * field. Wide strings go through UTF-8 and percent-escaping, so a value never holds a line break.
 * decodeRecord splits the text at LF, checks the header and sends each key to its field, undoing
 * the escape through wide(). Numbers are decimal except id and runId, which are 16 hex digits.
 */
#include "os/posix/service_record.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "common/text_conversion.h"

namespace os::scm {

namespace {

// decodeRecord rejects any text whose first line is not exactly this, so changing it makes every
// stored record unreadable.
constexpr std::string_view kHeader = "skerry-service 1";

// Only '%', LF and CR are escaped, so a value stays on one line and a literal '%' survives the
// round trip: "50%\n" becomes "50%25%0A". '=' passes through unchanged, because the decoder splits
// only at the first '='.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%')
      out += "%25";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out += c;
  }
  return out;
}

// Returns -1 for a non-hex character, so unescape can tell a real escape from a stray '%'.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only '%' followed by two hex digits is decoded; anything else is copied as it is, so "%zz" or a
// trailing "%4" stays literal.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
        hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Builds the whole record in one string. header must come first, and take moves the buffer out, so
// it is called once at the end.
class Writer {
 public:
  void text(const char* key, const std::wstring& value) {
    line(key, escape(text::wideToUtf8(value)));
  }
  void number(const char* key, std::uint64_t value) { line(key, std::to_string(value)); }
  void line(const char* key, const std::string& value) {
    out_ += key;
    out_ += '=';
    out_ += value;
    out_ += '\n';
  }
  std::string take() { return std::move(out_); }
  void header() {
    out_ += kHeader;
    out_ += '\n';
  }

 private:
  std::string out_;
};

// Succeeds only when from_chars consumes the entire text, so "12x", an empty value, "-1" or an
// out-of-range number all fail. out is left untouched on failure.
template <typename Number>
bool parseNumber(std::string_view text, Number& out, int base = 10) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

std::wstring wide(std::string_view value) { return text::utf8ToWide(unescape(value)); }

}  // namespace

// Sixteen zero-padded lowercase digits plus the terminator fill the 17-byte buffer exactly: 255
// becomes 00000000000000ff.
std::string hex64(std::uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

// Line order only aids reading, because decodeRecord matches lines by key. Each vector element
// gets its own line under the same key.
std::string encodeRecord(const ServiceRecord& record) {
  Writer w;
  w.header();
  w.line("id", hex64(record.id));
  const ServiceConfig& c = record.config;
  w.text("name", c.serviceName);
  w.text("displayName", c.displayName);
  w.number("type", c.serviceType);
  w.number("startType", c.startType);
  w.number("errorControl", c.errorControl);
  w.text("binaryPath", c.binaryPathName);
  w.text("group", c.loadOrderGroup);
  for (const auto& dependency : c.dependencies) w.text("dependency", dependency);
  w.text("startName", c.serviceStartName);
  const ServiceFailureActions& f = record.failure;
  w.number("resetPeriod", f.resetPeriodSeconds);
  w.text("rebootMessage", f.rebootMessage);
  w.text("command", f.command);
  for (const auto& action : f.actions)
    w.line("action", std::to_string(action.type) + "/" + std::to_string(action.delayMs));
  w.number("markedForDelete", record.markedForDelete ? 1 : 0);
  const ServiceStatus& s = record.status;
  w.number("state", s.dwCurrentState);
  w.number("controlsAccepted", s.dwControlsAccepted);
  w.number("win32ExitCode", s.dwWin32ExitCode);
  w.number("serviceExitCode", s.dwServiceSpecificExitCode);
  w.number("checkPoint", s.dwCheckPoint);
  w.number("waitHint", s.dwWaitHint);
  w.number("processId", record.processId);
  w.number("processStart", record.processStart);
  w.number("starterId", record.starterId);
  w.number("starterStart", record.starterStart);
  w.line("runId", hex64(record.runId));
  for (const auto& argument : record.arguments) w.text("argument", argument);
  return w.take();
}

bool decodeRecord(const std::string& text, ServiceRecord& record) {
  // Resetting first means keys absent from the text keep their defaults rather than whatever the
  // caller passed in.
  record = ServiceRecord();
  std::string_view rest(text);
  bool first = true, haveId = false, haveName = false;
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    // The writer ends every line with LF, so a final line without one means the text was cut, and
    // the whole record is rejected.
    if (newline == std::string_view::npos) return false;  // a cut file
    std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    ServiceConfig& c = record.config;
    ServiceStatus& s = record.status;
    bool ok = true;
    if (key == "id") {
      // A well-formed id of 0 still fails, since 0 is what an unset record holds.
      ok = parseNumber(value, record.id, 16) && record.id != 0;
      haveId = ok;
    } else if (key == "name") {
      c.serviceName = wide(value);
      haveName = !c.serviceName.empty();
    } else if (key == "displayName") {
      c.displayName = wide(value);
    } else if (key == "type") {
      ok = parseNumber(value, c.serviceType);
    } else if (key == "startType") {
      ok = parseNumber(value, c.startType);
    } else if (key == "errorControl") {
      ok = parseNumber(value, c.errorControl);
    } else if (key == "binaryPath") {
      c.binaryPathName = wide(value);
    } else if (key == "group") {
      c.loadOrderGroup = wide(value);
    } else if (key == "dependency") {
      c.dependencies.push_back(wide(value));
    } else if (key == "startName") {
      c.serviceStartName = wide(value);
    } else if (key == "resetPeriod") {
      ok = parseNumber(value, record.failure.resetPeriodSeconds);
    } else if (key == "rebootMessage") {
      record.failure.rebootMessage = wide(value);
    } else if (key == "command") {
      record.failure.command = wide(value);
    } else if (key == "action") {
      std::size_t slash = value.find('/');
      ServiceAction action;
      ok = slash != std::string_view::npos && parseNumber(value.substr(0, slash), action.type) &&
           parseNumber(value.substr(slash + 1), action.delayMs);
      // Both halves must parse, so "1" or "1/x" fails the whole decode.
      if (ok) record.failure.actions.push_back(action);
    } else if (key == "markedForDelete") {
      // Any value other than exactly "1" reads as not marked.
      record.markedForDelete = value == "1";
    } else if (key == "state") {
      ok = parseNumber(value, s.dwCurrentState);
    } else if (key == "controlsAccepted") {
      ok = parseNumber(value, s.dwControlsAccepted);
    } else if (key == "win32ExitCode") {
      ok = parseNumber(value, s.dwWin32ExitCode);
    } else if (key == "serviceExitCode") {
      ok = parseNumber(value, s.dwServiceSpecificExitCode);
    } else if (key == "checkPoint") {
      ok = parseNumber(value, s.dwCheckPoint);
    } else if (key == "waitHint") {
      ok = parseNumber(value, s.dwWaitHint);
    } else if (key == "processId") {
      ok = parseNumber(value, record.processId);
    } else if (key == "processStart") {
      ok = parseNumber(value, record.processStart);
    } else if (key == "starterId") {
      ok = parseNumber(value, record.starterId);
    } else if (key == "starterStart") {
      ok = parseNumber(value, record.starterStart);
    } else if (key == "runId") {
      ok = parseNumber(value, record.runId, 16);
    } else if (key == "argument") {
      record.arguments.push_back(wide(value));
    }
    // Other keys belong to a newer writer; they are skipped.
    if (!ok) return false;
  }
  // dwServiceType is not stored; it is copied from the configured type once all lines are read.
  record.status.dwServiceType = record.config.serviceType;
  // Empty text fails because the header was never seen. For a repeated single-value key, the last
  // line wins.
  return !first && haveId && haveName;
}

}  // namespace os::scm
