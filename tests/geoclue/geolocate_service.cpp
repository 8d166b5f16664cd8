// Stands where a Wi-Fi and IP geolocation service would be, on the loopback
// interface only, so that a test run never reaches the internet.
//
//   geolocate_service LATITUDE LONGITUDE ACCURACY LOG [DELAY]
//       answers `POST /v1/geolocate` as the Ichnaea API does (GeoClue's web
//       source parses `location.lat`, `location.lng` and `accuracy` from the
//       body), DELAY seconds (0) after the request came in, as a service far
//       away or busy does, every other request with 404, and writes the
//       request line of each request it answered to LOG, so that a test can
//       count GeoClue's queries;
//   geolocate_service unavailable
//       answers every request with 503: GeoClue asks its GeoIP service even
//       where its Wi-Fi source is off, and must get no position from there.
//
// Writes the port it listens on and closes standard output; runs until killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "geolocate_service: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

double number(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "geolocate_service: not a number: %s\n", text);
    std::exit(2);
  }
  return value;
}

// The request's head and as much of its body as Content-Length announces,
// read within a second: a client that sends less is answered all the same.
std::string readRequest(int client) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  std::string request;
  std::size_t wanted = std::string::npos;
  while (request.size() < wanted) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable{client, POLLIN, 0};
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) break;
    char chunk[4096];
    const ssize_t got = read(client, chunk, sizeof chunk);
    if (got <= 0) break;
    request.append(chunk, static_cast<std::size_t>(got));
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (wanted == std::string::npos && headEnd != std::string::npos) {
      std::size_t length = 0;
      const std::size_t field = request.find("\r\nContent-Length:");
      if (field != std::string::npos && field < headEnd) {
        length = std::strtoul(request.c_str() + field + 17, nullptr, 10);
      }
      wanted = headEnd + 4 + length;
    }
  }
  return request;
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool unavailable = argc == 2 && std::strcmp(argv[1], "unavailable") == 0;
  if ((argc != 5 && argc != 6) && !unavailable) {
    std::fprintf(stderr,
                 "usage: geolocate_service LATITUDE LONGITUDE ACCURACY LOG [DELAY] | "
                 "unavailable\n");
    return 2;
  }
  const double delay = argc == 6 ? number(argv[5]) : 0;
  const std::string refused =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string notFound =
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::string located;
  int log = -1;
  if (!unavailable) {
    char body[160];
    std::snprintf(body, sizeof body, R"({"location":{"lat":%.7f,"lng":%.7f},"accuracy":%.1f})",
                  number(argv[1]), number(argv[2]), number(argv[3]));
    located = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(std::strlen(body)) + "\r\nConnection: close\r\n\r\n" + body;
    log = open(argv[4], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) fail(argv[4]);
  }

  std::signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) fail("bind");
  if (listen(listener, 64) < 0) fail("listen");
  socklen_t length = sizeof address;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0)
    fail("getsockname");
  std::printf("%u\n", ntohs(address.sin_port));
  std::fclose(stdout);

  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const std::string request = readRequest(client);
    if (unavailable) {
      writeAll(client, refused);
      close(client);
      continue;
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    const bool geolocate = line.starts_with("POST /v1/geolocate ");
    // Time is the subject: the answer comes late, whatever GeoClue does.
    if (geolocate && delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    // Logged before the answer, so that the log already holds every query
    // whose answer a client has seen.
    writeAll(log, line.substr(0, line.rfind(' ')) + "\n");
    writeAll(client, geolocate ? located : notFound);
    close(client);
  }
}
