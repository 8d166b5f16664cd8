// The report lines, joined from their fixed texts; the fix line's numbers in
// the C locale, so that the decimal point is "." under any locale.
#include "app/report_lines.h"

#include "app/c_locale.h"

namespace orvane {

std::string fixLine(double latitude, double longitude, double accuracyMetres) {
  return formatDoubles(R"({"latitude":%.7f,"longitude":%.7f,"accuracyMetres":%.1f})", latitude,
                       longitude, accuracyMetres);
}

std::string permissionLine(std::string_view locationWord, std::string_view notificationWord) {
  std::string line = R"({"location":")";
  line += locationWord;
  line += R"(","notifications":")";
  line += notificationWord;
  line += R"("})";
  return line;
}

std::string fallbackLine(std::string_view locationWord) {
  return permissionLine(locationWord, "unknown");
}

}  // namespace orvane
