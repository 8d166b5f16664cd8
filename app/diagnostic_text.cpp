// Diagnostic text: escaping a message so that it stays on its one line, and
// cutting the line to the length that goes out in one write.
#include "app/diagnostic_text.h"

namespace orvane {
namespace {

// The length of the UTF-8 sequence at the start of `text` and the code point
// it encodes, or a length of 0 where the bytes there are not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
struct CodePoint {
  std::size_t length = 0;
  char32_t value = 0;
};

CodePoint decodeUtf8(std::string_view text) {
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

void appendHex(std::string& into, const char* escape, unsigned value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  into += escape;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) into += hex[(value >> shift) & 0xF];
}

// The length of `text`, as diagnosticText() writes it, cut to at most `room`
// bytes without splitting an escape or a UTF-8 sequence.
std::size_t cutLength(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t kept = 0;
  while (kept < text.size()) {
    std::size_t length = 1;
    if (text[kept] == '\\') {
      const char kind = kept + 1 < text.size() ? text[kept + 1] : '\\';
      length = kind == 'x' ? 4 : kind == 'u' ? 6 : 2;
    } else {
      while (kept + length < text.size() && (text[kept + length] & 0xC0) == 0x80) ++length;
    }
    if (kept + length > room) break;
    kept += length;
  }
  return kept;
}

}  // namespace

std::string diagnosticText(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  while (!message.empty()) {
    const CodePoint point = decodeUtf8(message);
    if (point.length == 0) {
      appendHex(text, "\\x", static_cast<unsigned char>(message.front()), 2);
      message.remove_prefix(1);
      continue;
    }
    const char32_t value = point.value;
    if (value == '\\') {
      text += "\\\\";
    } else if (value == '\n') {
      text += "\\n";
    } else if (value == '\r') {
      text += "\\r";
    } else if (value == '\t') {
      text += "\\t";
    } else if (value < 0x20 || value == 0x7F) {
      appendHex(text, "\\x", value, 2);
    } else if ((value >= 0x80 && value <= 0x9F) || value == 0x2028 || value == 0x2029) {
      // C1 controls (NEL among them) and the separators end lines for some
      // readers.
      appendHex(text, "\\u", value, 4);
    } else {
      text.append(message.substr(0, point.length));
    }
    message.remove_prefix(point.length);
  }
  return text;
}

std::string diagnosticLine(std::string_view message, std::size_t longestBytes) {
  std::string text = diagnosticText(message);
  text.resize(cutLength(text, longestBytes - diagnosticPrefix.size() - 1));
  std::string line(diagnosticPrefix);
  line += text;
  line += '\n';
  return line;
}

}  // namespace orvane
