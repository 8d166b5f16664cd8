// Feeds fuzzed messages, as a peer's error text might be, through the
// diagnostic text and checks that each stays one line of its own.
//
// Input: one byte that sets how long the line may be (the prefix, the line
// feed and 0 to 255 bytes of text), then the message. Every message is also
// cut to the length a Linux pipe takes whole, 4096 bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/diagnostic_text.h"
#include "fuzz/fuzz_check.h"

namespace {

using orvane::diagnosticPrefix;
using orvane::fuzzing::require;

// The longest escape the text holds, \u2028: a cut line may stop this much
// short of its room, and no more.
constexpr std::size_t longestUnit = 6;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<unsigned> hexNumber(std::string_view digits) {
  unsigned value = 0;
  for (const char c : digits) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

void appendUtf8(std::string& into, unsigned point) {
  if (point < 0x80) {
    into += static_cast<char>(point);
  } else if (point < 0x800) {
    into += static_cast<char>(0xC0 | (point >> 6));
    into += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    into += static_cast<char>(0xE0 | (point >> 12));
    into += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    into += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The message that `text` shows, read back from its escapes; nothing where
// an escape is unknown or cut short.
std::optional<std::string> unescape(std::string_view text) {
  std::string message;
  while (!text.empty()) {
    if (text.front() != '\\') {
      message += text.front();
      text.remove_prefix(1);
      continue;
    }
    if (text.size() < 2) return std::nullopt;
    const char kind = text[1];
    if (kind == 'x' || kind == 'u') {
      const std::size_t digits = kind == 'x' ? 2 : 4;
      if (text.size() < 2 + digits) return std::nullopt;
      const auto value = hexNumber(text.substr(2, digits));
      if (!value) return std::nullopt;
      if (kind == 'x') {
        message += static_cast<char>(*value);
      } else {
        appendUtf8(message, *value);
      }
      text.remove_prefix(2 + digits);
      continue;
    }
    switch (kind) {
      case '\\':
        message += '\\';
        break;
      case 'n':
        message += '\n';
        break;
      case 'r':
        message += '\r';
        break;
      case 't':
        message += '\t';
        break;
      default:
        return std::nullopt;
    }
    text.remove_prefix(2);
  }
  return message;
}

// True where `text` is valid UTF-8 and holds nothing that ends a line for
// any reader: no control character, C0 or C1, no DEL and neither of the
// Unicode line and paragraph separators.
bool staysOnItsLine(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    unsigned point = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, point = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, point = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, point = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    if (point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F) || point == 0x2028 ||
        point == 0x2029) {
      return false;
    }
    i += length;
  }
  return true;
}

void checkLine(std::string_view message, const std::string& text, std::size_t longest) {
  const std::string line = orvane::diagnosticLine(message, longest);
  require(line.size() <= longest, "the line fits in its room");
  require(line.starts_with(diagnosticPrefix), "the line begins with the prefix");
  require(line.ends_with('\n') && line.find('\n') == line.size() - 1,
          "the line ends with its only line feed");
  const std::string_view shown = std::string_view(line).substr(
      diagnosticPrefix.size(), line.size() - diagnosticPrefix.size() - 1);
  require(std::string_view(text).starts_with(shown), "the line shows the start of the text");
  require(unescape(shown).has_value(), "the line is never cut inside an escape");
  require(staysOnItsLine(shown), "the line is never cut inside a character");
  const std::size_t room = longest - diagnosticPrefix.size() - 1;
  if (text.size() <= room) {
    require(shown.size() == text.size(), "a text that fits is shown whole");
  } else {
    require(shown.size() + longestUnit > room, "a cut keeps all that fits but one unit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;  // no length byte: not an input of this shape
  const std::size_t longest = diagnosticPrefix.size() + 1 + data[0];
  const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string text = orvane::diagnosticText(message);
  require(staysOnItsLine(text), "the text is valid UTF-8 with no line-ending character");
  require(unescape(text) == message, "the text reads back to the message");

  checkLine(message, text, longest);
  checkLine(message, text, 4096);
  return 0;
}
