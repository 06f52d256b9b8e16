#pragma once
// The message frame of the two notification pipes (service to app, app to service): exactly
// 256 bytes, the message as UTF-16LE text, a zero character, zero bytes up to the end. A
// message is therefore at most 127 characters; a longer one is cut to whole characters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui_frame {

inline constexpr std::size_t kFrameBytes = 256;
inline constexpr std::size_t kMaxMessageCharacters = kFrameBytes / 2 - 1;  // 127

using Frame = std::array<std::uint8_t, kFrameBytes>;

Frame encode(std::wstring_view message);

// Why a received frame was refused, for the receiver's log line.
enum class FrameError { kWrongSize, kNotTerminated };
const char* describe(FrameError error);

struct Decoded {
  std::optional<std::wstring> message;  // set when the frame is well formed
  FrameError error = FrameError::kWrongSize;
};

// Accepts only a frame of exactly 256 bytes whose text ends with a zero character inside it;
// never reads past `size` bytes.
Decoded decode(const std::uint8_t* bytes, std::size_t size);

}  // namespace ui_frame
