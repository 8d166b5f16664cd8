// Stands where GeoClue's GeoIP and Wi-Fi geolocation service would be, on the
// loopback interface only, and answers every request with 503, so that a test
// run never reaches the internet and GeoClue gets no position from there.
//
//   geoip_trap
//
// Writes the port it listens on and closes standard output; runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "geoip_trap: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) fail("bind");
  if (listen(listener, 8) < 0) fail("listen");
  socklen_t length = sizeof address;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0)
    fail("getsockname");
  std::printf("%u\n", ntohs(address.sin_port));
  std::fclose(stdout);

  constexpr char answer[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The request is read as far as it has come within a moment; its content
    // does not matter, only that nobody gets a position.
    pollfd readable{client, POLLIN, 0};
    char request[65536];
    if (poll(&readable, 1, 1000) > 0) {
      const ssize_t ignored = read(client, request, sizeof request);
      (void)ignored;
    }
    const ssize_t written = write(client, answer, sizeof answer - 1);
    (void)written;
    close(client);
  }
}
