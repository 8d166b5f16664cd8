// Reads fuzzed command lines and checks what the helper makes of them.
//
// Input: one byte, the initial location status as a signed number, then the
// argument vector as /proc/PID/cmdline shows it: each element ends in a NUL,
// the last one may end without. Nothing after the status byte is an empty
// argument vector, which execve allows.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/c_locale.h"
#include "app/command_line.h"
#include "fuzz/fuzz_check.h"

namespace {

using orvane::fuzzing::require;

bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool isCWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The wait as the README states the rule: strtod, in the C locale the fuzzer
// runs in, taking a text that is not empty, does not start with white space
// and is consumed whole.
double referenceWait(const std::vector<std::string>& argv) {
  if (argv.size() < 3) return 20;
  const std::string& text = argv[2];
  if (text.empty() || isCWhiteSpace(text[0])) return 20;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() ? value : 20;
}

// A second reader that shares no code with strtod: wherever from_chars reads
// the whole text as a double in range, the helper must have read the same.
void checkAgainstFromChars(const std::string& text, double requested) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size()) {
    require(sameNumber(requested, value), "the wait reads as from_chars reads it");
  }
}

// The report's number format: "%.7f" text that reads back to its value.
void checkFixedPoint(double value) {
  const std::string text = orvane::formatDouble("%.7f", value);
  if (!std::isfinite(value)) return;
  const std::size_t point = text.find('.');
  require(point != std::string::npos && text.size() - point == 8,
          "%.7f writes a point and seven digits");
  const auto back = orvane::readDouble(text);
  require(back.has_value(), "%.7f text reads as a number");
  require(std::fabs(*back - value) <= 5e-8 + 2 * DBL_EPSILON * std::fabs(value),
          "%.7f text reads back within its rounding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;  // no status byte: not an input of this shape
  const auto status = static_cast<orvane::AuthorizationStatus>(static_cast<std::int8_t>(data[0]));

  std::vector<std::string> elements;
  const char* next = reinterpret_cast<const char*>(data + 1);
  const char* const last = reinterpret_cast<const char*>(data + size);
  while (next < last) {
    const char* end = static_cast<const char*>(std::memchr(next, '\0', last - next));
    if (end == nullptr) end = last;
    elements.emplace_back(next, end);
    next = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& element : elements) argv.push_back(element.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(elements.size());

  const orvane::CommandLine line = orvane::readCommandLine(argc, argv.data());

  require(line.arguments.size() == (argc > 0 ? elements.size() - 1 : 0),
          "arguments hold argc - 1 elements");
  for (std::size_t i = 0; i < line.arguments.size(); ++i) {
    require(line.arguments[i] == elements[i + 1], "arguments are argv[1] onward, unchanged");
  }
  require(line.mode == (argc >= 2 ? elements[1] : std::string("location")),
          "mode is the first argument or \"location\"");
  require(line.run == (argc >= 2 && elements[1] == "status" ? orvane::RunKind::statusReport
                                                            : orvane::RunKind::location),
          "\"status\" exactly is the status report, any other mode the location run");

  const double requested = line.requestedWait;
  require(sameNumber(requested, referenceWait(elements)), "the wait reads as strtod reads it");
  if (argc >= 3) checkAgainstFromChars(elements[2], requested);
  checkFixedPoint(requested);

  const double wait = orvane::chooseWait(status, requested);
  if (status == orvane::authorization::notDetermined) {
    require(wait == 90, "an undetermined status waits 90 seconds");
  } else {
    require(!std::isnan(wait) && wait >= 1 && wait <= 120, "the wait lies in 1 to 120 seconds");
    if (requested >= 1 && requested <= 120) {
      require(wait == requested, "a wait within bounds is kept");
    } else {
      require(wait == (requested > 120 ? 120 : 1), "a wait out of bounds goes to the nearer bound");
    }
  }
  return 0;
}
