#include "showcast/join/notice_sender.h"

#include <arpa/inet.h>

#include <utility>

#include "showcast/join/udp_socket.h"

namespace showcast::join {
namespace {

// Notices are not answered, so they are repeated to outlast a lost datagram or two.
constexpr int kNoticeRepeats = 5;

bool OnLoopback(std::string_view address) {
  const auto endpoint = ParseEndpoint(address, 0);
  return endpoint && (ntohl(endpoint->addressNetworkOrder) >> 24) == 127;
}

}  // namespace

std::string NoticeDestinationFor(std::string_view gatewayAddress, std::string_view configured,
                                 bool configuredByUser) {
  if (!configuredByUser && OnLoopback(gatewayAddress)) return std::string(kLoopbackBroadcast);
  return std::string(configured);
}

NoticeSender::NoticeSender(DiscoverySettings settings) : settings_(std::move(settings)) {}

bool NoticeSender::Send(RequestKind kind) const {
  const auto local = ParseEndpoint(settings_.bindAddress, 0);
  const auto destination = ParseEndpoint(settings_.destinationAddress, settings_.destinationPort);
  UdpSocket socket;
  if (!local || !destination || !socket.Open(*local)) return false;
  const Request request = BuildRequest(kind);
  for (int i = 0; i < kNoticeRepeats; ++i) {
    if (!socket.SendTo(*destination, request)) return false;
  }
  return true;
}

}  // namespace showcast::join
