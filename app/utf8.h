// Reading UTF-8 strictly, for the diagnostics' escaping and for whatever
// else must tell valid text from bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane {

// The length of the UTF-8 sequence at the start of `text` and the code point
// it encodes, or a length of 0 where the bytes there are not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
struct CodePoint {
  std::size_t length = 0;
  char32_t value = 0;
};

inline CodePoint decodeUtf8(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};
  std::size_t length;
  char32_t value;
  char32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {length, value};
}

}  // namespace orvane
