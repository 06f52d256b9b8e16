/*
 * Builds and checks the fixed notification frames: encode writes UTF-16LE text into a zeroed
 * frame, and decode converts only the text before the first zero character.
 */
#include "common/ui_frame.h"

#include "common/text_conversion.h"

namespace ui_frame {

Frame encode(std::wstring_view message) {
  Frame frame{};
  text::wideToUtf16le(message, frame.data(), frame.size());
  return frame;
}

const char* describe(FrameError error) {
  switch (error) {
    case FrameError::kWrongSize: return "frame is not 256 bytes";
    case FrameError::kNotTerminated: return "frame text is not terminated";
  }
  return "frame is malformed";
}

Decoded decode(const std::uint8_t* bytes, std::size_t size) {
  Decoded result;
  if (bytes == nullptr || size != kFrameBytes) {
    result.error = FrameError::kWrongSize;
    return result;
  }
  // Stepping by two tests whole characters only, never a byte pair straddling two characters.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) {
      result.message = text::utf16leToWide(bytes, i);
      return result;
    }
  }
  result.error = FrameError::kNotTerminated;
  return result;
}

}  // namespace ui_frame
