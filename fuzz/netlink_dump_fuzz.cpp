// One batch of the kernel's answer to a dump of links, addresses or routes. Whatever its bytes,
// every message and attribute handed on lies inside the batch after its own header, in order and
// without overlap; parsed interfaces, addresses and routes never outnumber their messages; and a
// dump only reads as finished when a done message of the request's sequence is in the batch.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "ipsetup/linux/ipv4_table.h"
#include "ipsetup/linux/links.h"
#include "ipsetup/linux/netlink_socket.h"

namespace {

using namespace showcast::iplinux;

constexpr std::uint32_t kSequence = 1;

void Check(bool holds) {
  if (!holds) std::abort();
}

bool Inside(std::span<const char> part, std::span<const char> whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void CheckAttributes(std::span<const char> payload, std::size_t fixedBytes) {
  if (payload.size() < fixedBytes) return;
  const std::span<const char> attributes = payload.subspan(fixedBytes);
  const char* previousEnd = attributes.data();
  ForEachAttribute(attributes, [&](std::uint16_t, std::span<const char> data) {
    Check(Inside(data, attributes));
    Check(data.data() >= previousEnd + sizeof(rtattr));
    previousEnd = data.data() + data.size();
  });
}

// Whether a done message of the request lies at some aligned place in the batch.
bool HoldsDone(std::span<const char> batch) {
  for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= batch.size(); offset += NLMSG_ALIGNTO) {
    nlmsghdr header{};
    std::memcpy(&header, batch.data() + offset, sizeof header);
    if (header.nlmsg_type == NLMSG_DONE && header.nlmsg_seq == kSequence) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the batch's size, so any read past it is caught.
  const std::vector<char> bytes(data, data + size);
  const std::span<const char> batch(bytes);

  std::vector<Link> links;
  std::vector<Ipv4Address> addresses;
  std::vector<DefaultRoute> routes;
  std::size_t linkMessages = 0;
  std::size_t addressMessages = 0;
  std::size_t routeMessages = 0;
  const char* previousEnd = batch.data();
  const auto ended = ReadAnswerBatch(batch, kSequence, true,
                                     [&](std::uint16_t type, std::span<const char> payload) {
                                       Check(Inside(payload, batch));
                                       Check(payload.data() >= previousEnd + sizeof(nlmsghdr));
                                       previousEnd = payload.data() + payload.size();
                                       if (type == RTM_NEWLINK) {
                                         ++linkMessages;
                                         ParseLink(payload, links);
                                         CheckAttributes(payload, NLMSG_ALIGN(sizeof(ifinfomsg)));
                                       } else if (type == RTM_NEWADDR) {
                                         ++addressMessages;
                                         ParseAddress(payload, addresses);
                                         CheckAttributes(payload, NLMSG_ALIGN(sizeof(ifaddrmsg)));
                                       } else if (type == RTM_NEWROUTE) {
                                         ++routeMessages;
                                         ParseRoute(payload, routes);
                                         CheckAttributes(payload, NLMSG_ALIGN(sizeof(rtmsg)));
                                       }
                                     });
  Check(links.size() <= linkMessages && addresses.size() <= addressMessages &&
        routes.size() <= routeMessages);
  for (const Link& link : links) {
    Check(link.name.size() <= size && link.name.find('\0') == std::string::npos);
    Check(link.kind.size() <= size && link.kind.find('\0') == std::string::npos);
  }
  if (ended && ended->ok()) Check(HoldsDone(batch));

  // The same batch as the answer to a change, which an acknowledgement ends: every message
  // handed on still takes a header's worth of the batch.
  std::size_t changeMessages = 0;
  (void)ReadAnswerBatch(batch, kSequence, false, [&](std::uint16_t, std::span<const char> payload) {
    Check(Inside(payload, batch));
    ++changeMessages;
  });
  Check(changeMessages <= size / sizeof(nlmsghdr));
  return 0;
}
