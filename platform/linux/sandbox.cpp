// Whether the process runs inside an application sandbox, and which
// (sandbox.h).
#include "platform/linux/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace orvane::linuxplatform {
namespace {

// Far more than either file holds.
constexpr std::size_t longestFile = 64 * 1024;

std::optional<std::string> readSmallFile(const char* path) {
  // Without O_NONBLOCK a FIFO in the file's place would hold open() until
  // some writer came.
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  if (struct stat status{}; fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t count;
  while (text.size() < longestFile && (count = read(descriptor, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(descriptor);
  return text;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

Sandbox detect() {
  // Flatpak puts this file at the root of every application's sandbox, and
  // the portal reads the same file (through the process's root) to tell who
  // is calling.
  if (const auto info = readSmallFile("/.flatpak-info")) {
    if (std::string name = flatpakApplicationName(*info); !name.empty()) {
      return Sandbox{true, std::move(name)};
    }
  }
  // A strictly confined snap runs under an AppArmor profile of snapd's. The
  // id its permission store entries go under is snapd's business, so it is
  // left unknown. Nothing here has been tried inside a real snap.
  for (const char* path : {"/proc/self/attr/apparmor/current", "/proc/self/attr/current"}) {
    if (const auto label = readSmallFile(path)) {
      if (isSnapLabel(trimmed(*label))) return Sandbox{true, ""};
      if (!label->empty()) break;
    }
  }
  return Sandbox{};
}

}  // namespace

const Sandbox& sandbox() {
  static const Sandbox found = detect();
  return found;
}

std::string flatpakApplicationName(std::string_view keyFile) {
  bool inApplication = false;
  while (!keyFile.empty()) {
    const std::size_t end = std::min(keyFile.find('\n'), keyFile.size());
    const std::string_view line = trimmed(keyFile.substr(0, end));
    keyFile.remove_prefix(std::min(end + 1, keyFile.size()));
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inApplication = line == "[Application]";
      continue;
    }
    if (!inApplication) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "name") continue;
    return std::string(trimmed(line.substr(equals + 1)));
  }
  return "";
}

bool isSnapLabel(std::string_view label) { return label.starts_with("snap."); }

}  // namespace orvane::linuxplatform
