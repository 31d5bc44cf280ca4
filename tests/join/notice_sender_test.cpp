/*
 * Checks where notices are sent and that they arrive whole. The first test covers the choice of
 * destination as a pure function; the others send through real sockets on the loopback address,
 * one to a fake gateway that records what it receives and one to a destination that cannot be
 * used.
 */
#include "showcast/join/notice_sender.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "tests/join/fake_gateway.h"

namespace showcast::join {
namespace {

using namespace std::chrono_literals;
using testing::FakeGateway;
using testing::ReceivedRequest;

TEST(NoticeDestination, LoopbackGatewayImpliesTheLoopbackBroadcastUnlessOneWasGiven) {
  struct Case {
    const char* gateway;
    const char* configured;
    bool given;
    const char* expected;
  };
  for (const Case& c : {
           // A given destination is kept even for a loopback gateway. Otherwise any 127.x.x.x
           // gateway changes it, and text that is not an address leaves the configured value
           // alone.
           Case{"127.0.0.1", "255.255.255.255", false, "127.255.255.255"},
           Case{"127.10.20.30", "255.255.255.255", false, "127.255.255.255"},
           Case{"127.0.0.1", "127.0.0.1", true, "127.0.0.1"},
           Case{"192.168.1.253", "255.255.255.255", false, "255.255.255.255"},
           Case{"10.1.2.3", "10.1.255.255", true, "10.1.255.255"},
           Case{"not an address", "255.255.255.255", false, "255.255.255.255"},
       }) {
    EXPECT_EQ(NoticeDestinationFor(c.gateway, c.configured, c.given), c.expected)
        << c.gateway << " " << c.configured << " " << c.given;
  }
}

// The receiver thread sends the connected notice while the main thread may be searching: each
// notice goes from a socket of its own, whole, five times, whichever thread sends it.
TEST(NoticeSender, SendsFiveNoticesFromAnyThreadAtOnce) {
  FakeGateway gateway([](std::size_t) { return std::vector<testing::Bytes>{}; });
  DiscoverySettings settings;
  settings.destinationAddress = "127.0.0.1";
  settings.destinationPort = gateway.Port();
  settings.bindAddress = "127.0.0.1";
  const NoticeSender sender(settings);
  // The async policy forces a second thread; the default policy could defer the call until get(),
  // and the two sends would never overlap.
  auto connected =
      std::async(std::launch::async, [&] { return sender.Send(RequestKind::Connected); });
  EXPECT_TRUE(sender.Send(RequestKind::Leaving));
  EXPECT_TRUE(connected.get());

  // Two sends of five notices make 10.
  const std::vector<ReceivedRequest> requests = gateway.WaitForRequests(10, 10'000ms);
  ASSERT_EQ(requests.size(), 10u);
  int connectedNotices = 0;
  for (const ReceivedRequest& request : requests) {
    const std::string bytes(request.bytes.begin(), request.bytes.end());
    // Twelve characters and one kind byte make 13; stopping here on another size keeps the read of
    // bytes[12] in range.
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(bytes.substr(0, 12), "RORURIZODIZU");
    connectedNotices += bytes[12] == 2 ? 1 : 0;
    EXPECT_TRUE(bytes[12] == 1 || bytes[12] == 2);
  }
  // With 10 notices, each of kind 1 or 2, five of kind 2 leave exactly five of kind 1.
  EXPECT_EQ(connectedNotices, 5);
}

TEST(NoticeSender, ReportsADestinationItCannotSendTo) {
  DiscoverySettings settings;
  settings.destinationAddress = "not an address";
  // The bind address is usable, so the failure comes from the destination.
  settings.bindAddress = "127.0.0.1";
  EXPECT_FALSE(NoticeSender(settings).Send(RequestKind::Connected));
}

}  // namespace
}  // namespace showcast::join
