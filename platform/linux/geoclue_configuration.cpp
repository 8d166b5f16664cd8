// GeoClue's configuration, read as GeoClue reads it through GLib's key-file
// reader (geoclue_configuration.h).
#include "platform/linux/geoclue_configuration.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "app/utf8.h"

namespace orvane::linuxplatform {
namespace {

// GeoClue's own sections, which never name an application: those of 2.7
// (load_app_configs() in gclue-config.c), of which 2.6 lacks static-source,
// and 2.8's ip. An application whose desktop id is one of them is none.
constexpr std::string_view knownGroups[] = {
    "agent", "wifi", "3g", "cdma", "modem-gps", "network-nmea", "compass", "static-source", "ip"};

using Group = std::map<std::string, std::string, std::less<>>;
using KeyFile = std::map<std::string, Group, std::less<>>;

// GLib's white space (g_ascii_isspace()): a vertical tab is none.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// `text` up to its first NUL, as C reads it.
std::string_view cString(std::string_view text) { return text.substr(0, text.find('\0')); }

// g_utf8_validate(): the whole text is UTF-8 (a NUL ends it).
bool isUtf8(std::string_view text) {
  while (!text.empty() && text.front() != '\0') {
    const std::size_t length = decodeUtf8(text).length;
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// g_unichar_isalnum() of the character at the start of `text`, read as
// g_utf8_get_char_validated() reads it, and its length (0 where it is not
// one). Characters beyond ASCII are told by the C library's UTF-8 locale,
// where the system has one, else counted as none.
std::size_t alphanumericAt(std::string_view text) {
  const auto [length, code] = decodeUtf8(text);
  if (length == 0) return 0;
  if (code < 0x80) return std::isalnum(static_cast<int>(code)) != 0 ? 1 : 0;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return utf8 != locale_t{} && iswalnum_l(static_cast<wint_t>(code), utf8) != 0 ? length : 0;
}

// A key as GLib takes it (g_key_file_is_key_name()): not empty, no space at
// either end of its name, no '=', '[' or ']' in it but for a locale in
// brackets at its end, of letters, digits, '-', '_', '.' and '@'.
bool isKeyName(std::string_view key) {
  const std::size_t end = std::min(key.find_first_of("=[]"), key.size());
  const std::string_view base = key.substr(0, end);
  if (base.empty() || base.front() == ' ' || base.back() == ' ') return false;
  if (end == key.size()) return true;
  if (key[end] != '[') return false;
  std::string_view locale = key.substr(end + 1);
  while (!locale.empty() && locale.front() != ']') {
    const char c = locale.front();
    std::size_t length = c == '-' || c == '_' || c == '.' || c == '@' ? 1 : alphanumericAt(locale);
    if (length == 0) return false;
    locale.remove_prefix(length);
  }
  return locale == "]";
}

// A group's name as GLib takes it (g_key_file_is_group_name()): not empty,
// no bracket, no control character.
bool isGroupName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// The file as GLib's key-file reader reads it (g_key_file_parse_data() and
// what it calls, GLib 2.74), or none where that reader rejects it whole: a
// line that is no group, key or comment, a key before the first group, a bad
// group or key name, an Encoding other than UTF-8 in the first group. Lines
// end at a line feed, less one carriage return before it; each is read as a
// C string, so a NUL ends it, and a line that begins with one is a comment,
// but for the last bracket of a group line and the Encoding's whole value.
// Later keys win over earlier ones of the same name, and a group named twice
// is one group.
std::optional<KeyFile> parseKeyFile(std::string_view text) {
  KeyFile file;
  Group* current = nullptr;
  std::string firstGroup;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    const std::string_view read = cString(line);
    if (read.empty() || read.front() == '#') continue;
    if (read.front() == '[') {
      const std::size_t close = read.find(']');
      if (close == std::string_view::npos ||
          read.find_first_not_of(" \t", close + 1) != std::string_view::npos) {
        return std::nullopt;
      }
      // The name runs to the line's last bracket, NUL or no NUL, and ends at
      // its first NUL.
      const std::string_view name = cString(line.substr(1, line.rfind(']') - 1));
      if (!isGroupName(name)) return std::nullopt;
      if (current == nullptr) firstGroup = name;
      current = &file[std::string(name)];
      continue;
    }
    const std::size_t equals = read.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    if (current == nullptr) return std::nullopt;
    std::string_view key = read.substr(0, equals);
    while (!key.empty() && isSpace(key.back())) key.remove_suffix(1);
    if (!isKeyName(key)) return std::nullopt;
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
    if (key == "Encoding" && current == &file.find(firstGroup)->second &&
        (value.size() != 5 || strncasecmp(value.data(), "UTF-8", 5) != 0)) {
      return std::nullopt;
    }
    (*current)[std::string(key)] = std::string(cString(value));
  }
  return file;
}

// GLib's boolean: true, false, 1 or 0, white space after it allowed.
std::optional<bool> parseBoolean(std::string_view value) {
  while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return std::nullopt;
}

// GLib's integer: what strtol() reads in base 10, white space or nothing
// after it, within a C int.
std::optional<int> parseInteger(const std::string& value) {
  if (value.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || (*end != '\0' && !isSpace(*end))) return std::nullopt;
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return std::nullopt;
  return static_cast<int>(number);
}

// GLib's list of integers: UTF-8 only, pieces between ';', with its escapes
// undone, none for an empty value, each an integer.
std::optional<std::vector<int>> parseIntegerList(std::string_view value) {
  if (!isUtf8(value)) return std::nullopt;
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == ';') {
      pieces.push_back(piece);
      piece.clear();
      continue;
    }
    if (c != '\\') {
      piece += c;
      continue;
    }
    if (++at == value.size()) return std::nullopt;
    switch (value[at]) {
      case 's':
        piece += ' ';
        break;
      case 'n':
        piece += '\n';
        break;
      case 't':
        piece += '\t';
        break;
      case 'r':
        piece += '\r';
        break;
      case '\\':
        piece += '\\';
        break;
      case ';':
        piece += ';';
        break;
      default:
        return std::nullopt;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  std::vector<int> numbers;
  for (const std::string& text : pieces) {
    const std::optional<int> number = parseInteger(text);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

struct Section {
  bool allowed = true;
  std::vector<int> users;  // empty for every user
};

}  // namespace

ConfigurationText readConfigurationFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  // GLib reads a regular file whole, however long, and nothing else
  // (g_key_file_load_from_fd()).
  struct stat file {};
  std::string text;
  bool whole = fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode);
  char buffer[8192];
  while (whole) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) whole = false;
    if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
  }
  close(descriptor);
  if (!whole) return std::nullopt;
  return text;
}

std::vector<std::string> geoClueConfigurationFiles(const std::string& folder) {
  std::vector<std::string> files{folder + "/geoclue.conf"};
  const std::string extra = folder + "/conf.d";
  DIR* directory = opendir(extra.c_str());
  if (directory == nullptr) return files;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() >= 5 && name.substr(name.size() - 5) == ".conf") names.emplace_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
  });
  for (const std::string& name : names) files.push_back(extra + "/" + name);
  return files;
}

bool configurationRefuses(const std::vector<ConfigurationText>& files, std::string_view desktopId,
                          std::uint64_t uid) {
  if (std::find(std::begin(knownGroups), std::end(knownGroups), desktopId) !=
      std::end(knownGroups)) {
    return false;
  }
  // A flag beside the section, not an optional section: GCC 14 takes an
  // optional's flag for uninitialised where it is read after this loop (a
  // false -Wmaybe-uninitialized, fatal under -Werror).
  Section section;
  bool defined = false;
  for (const ConfigurationText& text : files) {
    if (!text) continue;
    const std::optional<KeyFile> file = parseKeyFile(*text);
    if (!file) continue;
    const auto group = file->find(desktopId);
    if (group == file->end()) continue;
    const auto read = [&](const char* key) -> const std::string* {
      const auto entry = group->second.find(key);
      return entry == group->second.end() ? nullptr : &entry->second;
    };
    const std::string* allowedText = read("allowed");
    const std::string* systemText = read("system");
    const std::string* usersText = read("users");
    const std::optional<bool> allowed = allowedText ? parseBoolean(*allowedText) : std::nullopt;
    const std::optional<bool> system = systemText ? parseBoolean(*systemText) : std::nullopt;
    const std::optional<std::vector<int>> users =
        usersText ? parseIntegerList(*usersText) : std::nullopt;
    // A new section needs all three, or GeoClue passes it over.
    if (!defined && (!allowed || !system || !users)) continue;
    defined = true;
    section.allowed = allowed.value_or(section.allowed);
    if (users) section.users = *users;
  }
  if (!defined) return false;
  if (!section.allowed) return true;
  if (section.users.empty()) return false;
  // GeoClue compares each listed int with the 64-bit user id: a negative
  // entry matches nobody.
  return std::none_of(section.users.begin(), section.users.end(), [uid](int listed) {
    return listed >= 0 && static_cast<std::uint64_t>(listed) == uid;
  });
}

}  // namespace orvane::linuxplatform
