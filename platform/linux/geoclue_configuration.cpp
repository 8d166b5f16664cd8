#include "platform/linux/geoclue_configuration.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

namespace orvane::linuxplatform {
namespace {

// GeoClue's own sections, which never name an application.
constexpr std::string_view knownGroups[] = {
    "agent", "wifi", "3g", "cdma", "modem-gps", "network-nmea", "compass", "static-source"};

using Group = std::map<std::string, std::string, std::less<>>;
using KeyFile = std::map<std::string, Group, std::less<>>;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLocaleCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '@' ||
         byte >= 0x80;
}

// A key as GLib accepts it: not empty, no space at either end, no '=', '['
// or ']' but for a locale in brackets at its end.
bool isKeyName(std::string_view key) {
  const std::size_t end = key.find_first_of("=[]");
  const std::string_view base = key.substr(0, end);
  if (base.empty() || base.front() == ' ' || base.back() == ' ') return false;
  if (end == std::string_view::npos) return true;
  if (key[end] != '[') return false;
  std::size_t at = end + 1;
  while (at < key.size() && isLocaleCharacter(key[at])) ++at;
  return at + 1 == key.size() && key[at] == ']';
}

bool isGroupName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// The file as GLib's key-file reader reads it, or none where that reader
// rejects it whole: a line that is no group, key or comment, a key before the
// first group, a bad group or key name. Later keys win over earlier ones of
// the same name, and a group named twice is one group.
std::optional<KeyFile> parseKeyFile(std::string_view text) {
  KeyFile file;
  Group* current = nullptr;
  bool first = true;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view after = line.substr(close + 1);
      if (after.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
      const std::string_view name = line.substr(1, close - 1);
      if (!isGroupName(name)) return std::nullopt;
      first = current == nullptr;
      current = &file[std::string(name)];
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    if (current == nullptr) return std::nullopt;
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && isSpace(key.back())) key.remove_suffix(1);
    if (!isKeyName(key)) return std::nullopt;
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
    if (first && key == "Encoding" && value != "UTF-8") return std::nullopt;
    (*current)[std::string(key)] = std::string(value);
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

// GLib's list of integers: pieces between ';', with its escapes undone, none
// for an empty value, each an integer.
std::optional<std::vector<int>> parseIntegerList(std::string_view value) {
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

// Far more than GeoClue's own file, which is a few kibibytes.
constexpr std::size_t longestFile = 1024 * 1024;

}  // namespace

ConfigurationText readConfigurationFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  ssize_t count = 0;
  while ((count = read(descriptor, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
    if (text.size() > longestFile) break;
  }
  close(descriptor);
  if (count < 0 || text.size() > longestFile) return std::nullopt;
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
