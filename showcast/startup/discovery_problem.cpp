#include "showcast/startup/discovery_problem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "showcast/join/udp_socket.h"

namespace showcast::app {

std::string DiscoverySocketProblem(const join::DiscoverySettings& settings) {
  const auto local = join::ParseEndpoint(settings.bindAddress, settings.bindPort);
  const auto destination =
      join::ParseEndpoint(settings.destinationAddress, settings.destinationPort);
  if (!local) return "the bind address " + settings.bindAddress + " is not an IPv4 address";
  if (!destination) return settings.destinationAddress + " is not an IPv4 address";
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("cannot open a UDP socket: ") + std::strerror(errno);
  const auto toSockaddr = [](const join::Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = endpoint.addressNetworkOrder;
    address.sin_port = htons(endpoint.port);
    return address;
  };
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  std::string problem;
  const sockaddr_in localAddress = toSockaddr(*local);
  const sockaddr_in remoteAddress = toSockaddr(*destination);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&localAddress), sizeof localAddress) != 0) {
    problem = "cannot use UDP port " + std::to_string(settings.bindPort) + ": " +
              std::strerror(errno) +
              " (another program may hold it; see --bind-port or SHOWCAST_BIND_PORT)";
  } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&remoteAddress),
                       sizeof remoteAddress) != 0) {
    problem = "cannot reach " + settings.destinationAddress + ":" +
              std::to_string(settings.destinationPort) + ": " + std::strerror(errno);
  } else {
    problem = "the discovery socket failed while searching";
  }
  ::close(fd);
  return problem;
}

}  // namespace showcast::app
