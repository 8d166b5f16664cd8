// A position source for GeoClue's network NMEA source: listens on a Unix
// stream socket and, to every client, writes a GGA and an RMC sentence for a
// fixed position on connect and once a second after, stamped with the present
// UTC time so that the fixes are fresh. With "silent" it accepts clients and
// never writes, like a receiver without a fix.
//
//   nmea_feeder SOCKET LATITUDE LONGITUDE
//   nmea_feeder SOCKET silent
//
// Writes "ready" and closes standard output once it listens; runs until killed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "nmea_feeder: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// Degrees as NMEA's ddmm.mmmmmm (or dddmm.mmmmmm) and a hemisphere letter.
std::string angle(double degrees, int degreeDigits, char positive, char negative) {
  const double magnitude = std::fabs(degrees);
  const double whole = std::floor(magnitude);
  char text[64];
  std::snprintf(text, sizeof text, "%0*.0f%09.6f,%c", degreeDigits, whole, (magnitude - whole) * 60,
                degrees < 0 ? negative : positive);
  return text;
}

std::string sentence(const std::string& body) {
  unsigned checksum = 0;
  for (const char c : body) checksum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
  return "$" + body + tail;
}

std::string sentences(double latitude, double longitude) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char time[16];
  char date[16];
  std::strftime(time, sizeof time, "%H%M%S.00", &utc);
  std::strftime(date, sizeof date, "%d%m%y", &utc);
  const std::string position = angle(latitude, 2, 'N', 'S') + "," + angle(longitude, 3, 'E', 'W');
  // HDOP 1.5, which GeoClue turns into an accuracy of about a metre.
  return sentence("GPGGA," + std::string(time) + "," + position + ",1,08,1.5,40.0,M,0.0,M,,") +
         sentence("GPRMC," + std::string(time) + ",A," + position + ",0.0,0.0," + date + ",,,A");
}

}  // namespace

int main(int argc, char** argv) {
  const bool silent = argc == 3 && std::strcmp(argv[2], "silent") == 0;
  if (!silent && argc != 4) {
    std::fprintf(stderr, "usage: nmea_feeder SOCKET (LATITUDE LONGITUDE | silent)\n");
    return 2;
  }
  const double latitude = silent ? 0 : std::strtod(argv[2], nullptr);
  const double longitude = silent ? 0 : std::strtod(argv[3], nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) fail("socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[1]);
  unlink(argv[1]);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) fail("bind");
  if (listen(listener, 8) < 0) fail("listen");
  std::puts("ready");
  std::fclose(stdout);

  std::vector<int> clients;
  for (;;) {
    pollfd ready{listener, POLLIN, 0};
    const int count = poll(&ready, 1, 1000);
    if (count < 0 && errno != EINTR) fail("poll");
    std::vector<int> writeTo;
    if (count > 0) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        clients.push_back(client);
        writeTo.push_back(client);
      }
    } else if (count == 0) {
      writeTo = clients;
    }
    if (silent) continue;
    const std::string text = sentences(latitude, longitude);
    for (const int client : writeTo) {
      if (write(client, text.data(), text.size()) < 0) {
        close(client);
        std::erase(clients, client);
      }
    }
  }
}
