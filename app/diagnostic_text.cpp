// Diagnostic text: escaping a message so that it stays on its one line, and
// cutting the line to the length that goes out in one write.
#include "app/diagnostic_text.h"

#include "app/utf8.h"

namespace orvane {
namespace {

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
