// Formatting and reading numbers in the C locale on the calling thread
// alone, with uselocale(), so that no other thread's locale changes.
#include "app/c_locale.h"

#include <locale.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace {

// Switches the calling thread, and only it, to the C locale for as long as it
// lives. setlocale would change every thread at once and is not thread-safe.
class CLocaleOnThisThread {
 public:
  CLocaleOnThisThread() : previous(uselocale(cLocale())) {}
  ~CLocaleOnThisThread() { uselocale(previous); }
  CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
  CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;

 private:
  static locale_t cLocale() {
    // Made once and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
  }
  locale_t previous;
};

template <typename... Doubles>
std::string format(const char* pattern, Doubles... values) {
  CLocaleOnThisThread cLocale;
  char small[128];
  const int length = std::snprintf(small, sizeof small, pattern, values...);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, length);
  // Huge magnitudes print hundreds of digits in fixed point.
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), pattern, values...);
  large.resize(static_cast<std::size_t>(length));
  return large;
}

bool startsWithWhiteSpace(std::string_view text) {
  switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string formatDouble(const char* pattern, double value) { return format(pattern, value); }

std::string formatDoubles(const char* pattern, double first, double second, double third) {
  return format(pattern, first, second, third);
}

std::optional<double> readDouble(std::string_view text) {
  if (text.empty() || startsWithWhiteSpace(text)) return std::nullopt;
  const std::string terminated(text);  // strtod needs a terminated string
  CLocaleOnThisThread cLocale;
  char* end = nullptr;
  const double value = std::strtod(terminated.c_str(), &end);
  // Overflow (ERANGE with an infinite result) still counts as a number.
  if (end != terminated.c_str() + terminated.size()) return std::nullopt;
  return value;
}

std::optional<long long> readInteger(std::string_view text) {
  if (text.empty() || startsWithWhiteSpace(text)) return std::nullopt;
  const std::string terminated(text);
  CLocaleOnThisThread cLocale;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(terminated.c_str(), &end, 10);
  if (errno == ERANGE || end != terminated.c_str() + terminated.size()) return std::nullopt;
  return value;
}

}  // namespace orvane
