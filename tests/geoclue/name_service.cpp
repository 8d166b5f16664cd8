// Stands where a desktop's DNS resolver would be, for one name: GeoClue's
// web source looks its service's host up before it counts the source as
// available, as it does on every desktop, where no geolocation service is
// known by its address.
//
//   name_service NAME DELAY LOG
//       listens for DNS queries over UDP, on port 53 of an address of the
//       loopback range of its own choosing (127.0.0.1 is everyone's), and
//       answers each DELAY seconds after it came: for NAME, with 127.0.0.1
//       (type A) or with no address (AAAA and every other type), and for
//       every other name with "no such name". Writes the type and name of
//       each query to LOG as it comes.
//
// Writes the address it listens on and closes standard output; runs until
// killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "name_service: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

constexpr std::size_t headerSize = 12;
constexpr std::uint16_t typeA = 1;
constexpr std::uint16_t typeAAAA = 28;
constexpr std::uint16_t noSuchName = 3;

std::uint16_t read16(const unsigned char* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

void append16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xff);
}

// The name of the query's one question, dotted and in lower case, and where
// the question ends; false for anything that is not one plain question.
bool readQuestion(const std::string& query, std::string& name, std::size_t& end) {
  if (query.size() < headerSize) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(query.data());
  if ((bytes[2] & 0x80) != 0 || read16(bytes + 4) != 1) return false;
  std::size_t at = headerSize;
  name.clear();
  while (at < query.size() && bytes[at] != 0) {
    const std::size_t length = bytes[at];
    if (length > 63 || at + 1 + length >= query.size()) return false;
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>(bytes[at + 1 + i]);
      name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    at += 1 + length;
  }
  end = at + 1 + 4;  // the root label, the type and the class
  return end <= query.size();
}

// The answer to `query`, whose question ends at `end`.
std::string answer(const std::string& query, std::size_t end, bool known, std::uint16_t type) {
  std::string out = query.substr(0, 2);  // the query's id
  // A response, authoritative, with the query's opcode and recursion bit,
  // recursion available.
  const auto flags = static_cast<unsigned char>(query[2]);
  out += static_cast<char>(0x80 | (flags & 0x79) | 0x04);
  out += static_cast<char>(0x80 | (known ? 0 : noSuchName));
  const bool address = known && type == typeA;
  append16(out, 1);  // the question
  append16(out, address ? 1 : 0);
  append16(out, 0);
  append16(out, 0);
  out += query.substr(headerSize, end - headerSize);
  if (address) {
    append16(out, 0xc000 | headerSize);  // the question's name
    append16(out, typeA);
    append16(out, 1);  // IN
    // A time to live of 0: every lookup asks again.
    append16(out, 0);
    append16(out, 0);
    append16(out, 4);
    const in_addr_t loopback = htonl(INADDR_LOOPBACK);
    out.append(reinterpret_cast<const char*>(&loopback), 4);
  }
  return out;
}

struct Pending {
  Clock::time_point due;
  sockaddr_in peer;
  std::string reply;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: name_service NAME DELAY LOG\n");
    return 2;
  }
  std::string name = argv[1];
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  char* end = nullptr;
  const double delay = std::strtod(argv[2], &end);
  if (end == argv[2] || *end != '\0' || !(delay >= 0)) {
    std::fprintf(stderr, "name_service: not a delay: %s\n", argv[2]);
    return 2;
  }
  const int log = open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) fail(argv[3]);

  const int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (listener < 0) fail("socket");
  // Port 53 is the only one a resolver configuration can name, so each
  // world takes an address of its own, away from 127.0.0.0/16.
  std::random_device seed;
  std::mt19937 pick(seed());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  bool bound = false;
  for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
    const std::uint32_t host = (127u << 24) | (static_cast<std::uint32_t>(1 + pick() % 254) << 16) |
                               (static_cast<std::uint32_t>(pick() % 256) << 8) |
                               static_cast<std::uint32_t>(1 + pick() % 254);
    address.sin_addr.s_addr = htonl(host);
    bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!bound && errno != EADDRINUSE) fail("bind");
  }
  if (!bound) fail("bind");
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  std::printf("%s\n", text);
  std::fclose(stdout);

  const auto wait =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
  std::deque<Pending> pending;  // in the order they are due, since the delay is one
  for (;;) {
    int timeout = -1;
    if (!pending.empty()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd readable{listener, POLLIN, 0};
    if (poll(&readable, 1, timeout) > 0) {
      char buffer[512];
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      const ssize_t got =
          recvfrom(listener, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
      std::string query(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
      std::string asked;
      std::size_t questionEnd = 0;
      if (readQuestion(query, asked, questionEnd)) {
        const std::uint16_t type =
            read16(reinterpret_cast<const unsigned char*>(query.data()) + questionEnd - 4);
        const std::string line = (type == typeA      ? "A "
                                  : type == typeAAAA ? "AAAA "
                                                     : "type " + std::to_string(type) + " ") +
                                 asked + "\n";
        if (write(log, line.data(), line.size()) < 0) fail("write");
        pending.push_back(
            {Clock::now() + wait, peer, answer(query, questionEnd, asked == name, type)});
      }
    }
    while (!pending.empty() && pending.front().due <= Clock::now()) {
      const Pending& due = pending.front();
      sendto(listener, due.reply.data(), due.reply.size(), 0,
             reinterpret_cast<const sockaddr*>(&due.peer), sizeof due.peer);
      pending.pop_front();
    }
  }
}
