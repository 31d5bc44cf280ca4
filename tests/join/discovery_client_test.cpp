#include "showcast/join/discovery_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "tests/join/fake_gateway.h"
#include "tests/support/case_names.h"

namespace showcast::join {
namespace {

using namespace std::chrono_literals;
using testing::BuildReply;
using testing::Bytes;
using testing::DatagramStream;
using testing::FakeGateway;
using testing::LoopbackSocket;
using testing::ReceivedRequest;
using testing::ReplyFields;
using testing::Responder;

// Upper limit for waiting until the gateway has recorded the expected requests.
constexpr platform::Milliseconds kGenerous = 10'000ms;

using showcast::testing::CaseName;
using showcast::testing::PrintTo;

// The request is twelve fixed letters and one kind byte, 13 bytes in all, far shorter than a
// 78-byte reply.
Bytes RequestBytes(std::uint8_t kind) {
  Bytes request{'R', 'O', 'R', 'U', 'R', 'I', 'Z', 'O', 'D', 'I', 'Z', 'U'};
  request.push_back(kind);
  return request;
}

Responder AnswerEvery(std::vector<Bytes> replies) {
  return [replies = std::move(replies)](std::size_t) { return replies; };
}

Responder Silent() {
  return [](std::size_t) { return std::vector<Bytes>{}; };
}

// Only the address and the MAC are set; the other fields keep the defaults of ReplyFields.
ReplyFields Gateway(std::string address, std::string mac) {
  ReplyFields fields;
  fields.address = std::move(address);
  fields.mac = std::move(mac);
  return fields;
}

// A client that sends to the fake gateway and listens on a free loopback port.
std::unique_ptr<DiscoveryClient> ClientFor(const FakeGateway& gateway, std::uint16_t bindPort = 0,
                                           platform::Clock& clock = platform::SystemClock()) {
  DiscoverySettings settings;
  settings.destinationAddress = "127.0.0.1";
  settings.destinationPort = gateway.Port();
  settings.bindAddress = "127.0.0.1";
  settings.bindPort = bindPort;
  return std::make_unique<DiscoveryClient>(settings, clock);
}

TEST(DiscoverySearch, GatewayAnsweringEveryRequestIsListedOnce) {
  // The address is sent with a trailing newline, which must be gone when the row is read back.
  ReplyFields fields = Gateway("192.168.1.253\n", "00E04C68A1B2");
  fields.port = 14672;
  fields.name = "Board room";
  fields.passwordFlag = 0x01;
  FakeGateway gateway(AnswerEvery({BuildReply(fields)}));
  auto client = ClientFor(gateway);

  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  EXPECT_TRUE(client->DiscoveryDone().IsSet());
  ASSERT_EQ(client->Table().Count(), 1u);
  const GatewayEntry& row = client->Table().Rows()[0];
  EXPECT_EQ(row.AddressView(), "192.168.1.253");
  EXPECT_EQ(row.port, 14672);
  EXPECT_EQ(row.NameView(), "Board room");
  EXPECT_EQ(row.MacView(), "00E04C68A1B2");
  EXPECT_TRUE(row.RequiresPassword());

  const std::vector<ReceivedRequest> requests = gateway.Requests();
  // A search does not stop at its first answer: all four requests go out, and the four equal
  // replies they bring must merge into one row.
  ASSERT_EQ(requests.size(), 4u);
  for (const ReceivedRequest& request : requests) EXPECT_EQ(request.bytes, RequestBytes(0));
}

struct TwoRepliesCase {
  const char* name;
  ReplyFields first;
  ReplyFields second;
  std::size_t rows;
};

class TwoReplies : public ::testing::TestWithParam<TwoRepliesCase> {};

TEST_P(TwoReplies, AreOneRowOnlyWithTheSameAddressAndMac) {
  const TwoRepliesCase& c = GetParam();
  FakeGateway gateway(AnswerEvery({BuildReply(c.first), BuildReply(c.second)}));
  auto client = ClientFor(gateway);
  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  // A row is identified by address and MAC together. The newline case gives one row, so the
  // address must be trimmed before it is compared.
  EXPECT_EQ(client->Table().Count(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Join, TwoReplies,
    ::testing::Values(
        TwoRepliesCase{"SameAddressOtherMac", Gateway("192.168.1.253", "00E04C680001"),
                       Gateway("192.168.1.253", "00E04C680002"), 2},
        TwoRepliesCase{"SameMacOtherAddress", Gateway("192.168.1.253", "00E04C680001"),
                       Gateway("192.168.1.252", "00E04C680001"), 2},
        TwoRepliesCase{"NewlineEndedAddress", Gateway("192.168.1.253\n", "00E04C680001"),
                       Gateway("192.168.1.253", "00E04C680001"), 1}),
    CaseName);

struct IgnoredCase {
  const char* name;
  Bytes datagram;
};

// Cuts a valid reply short or pads it with zeros, so that its start stays valid as far as it goes
// and the size is what must rule it out.
Bytes Resized(std::size_t size) {
  Bytes reply = BuildReply(ReplyFields{});
  reply.resize(size, 0);
  return reply;
}

Bytes WrongMagic() {
  Bytes reply = BuildReply(ReplyFields{});
  // One changed byte in a reply of the right size, so only the comparison of the magic can reject
  // it.
  reply[3] = 'e';
  return reply;
}

class IgnoredDatagram : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredDatagram, ListsNothing) {
  FakeGateway gateway(AnswerEvery({GetParam().datagram}));
  auto client = ClientFor(gateway);
  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::NoAnswer);
  EXPECT_TRUE(client->DiscoveryDone().IsSet());
  EXPECT_EQ(client->Table().Count(), 0u);
  // An ignored datagram must not cut the search short; the count is the same as with a silent
  // gateway.
  EXPECT_EQ(gateway.Requests().size(), 4u);
}

// A reply with bytes after it would pass for a reply if it were read into a 78-byte buffer.
INSTANTIATE_TEST_SUITE_P(Join, IgnoredDatagram,
                         ::testing::Values(IgnoredCase{"OneByteShort", Resized(77)},
                                           IgnoredCase{"OneByteLong", Resized(79)},
                                           IgnoredCase{"FarTooLong", Resized(200)},
                                           IgnoredCase{"WrongMagic", WrongMagic()},
                                           IgnoredCase{"OwnRequestEcho", RequestBytes(0)}),
                         CaseName);

TEST(DiscoverySearch, NoAnswerSendsFourRequestsAndReportsNoAnswer) {
  FakeGateway gateway(Silent());
  auto client = ClientFor(gateway);
  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::NoAnswer);
  EXPECT_TRUE(client->DiscoveryDone().IsSet());
  EXPECT_EQ(client->Table().Count(), 0u);
  EXPECT_EQ(gateway.Requests().size(), 4u);
}

TEST(DiscoverySearch, ListsTwoGatewaysPerAttemptAndDuplicatesUseUpNoRead) {
  // Ten gateways answer the first request at once, each reply twice: four attempts of two reads
  // list the first eight, and only if the repeats are skipped without using up a read.
  std::vector<Bytes> burst;
  for (int i = 0; i < 10; ++i) {
    const Bytes reply =
        BuildReply(Gateway("10.0.0." + std::to_string(i), "00E04C6800" + std::to_string(10 + i)));
    burst.push_back(reply);
    burst.push_back(reply);
  }
  // Later requests get no answer, so the later attempts can only read what the first burst left
  // queued on the socket.
  FakeGateway gateway(
      [burst](std::size_t index) { return index == 0 ? burst : std::vector<Bytes>{}; });
  auto client = ClientFor(gateway);
  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  ASSERT_EQ(client->Table().Count(), 8u);
  // Rows must keep the order of arrival. If a repeat used up a read, the eight reads would list
  // only gateways 0 to 3.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(client->Table().Rows()[i].AddressView(), "10.0.0." + std::to_string(i));
  }
}

struct StreamCase {
  const char* name;
  platform::Milliseconds intervalMs;
  bool virtualClock;
};

class DuplicateStream : public ::testing::TestWithParam<StreamCase> {};

// Duplicates use up no read, so without its bounds each attempt would read the stream for as
// long as it lasts. The virtual clock stands still while the client waits on its socket, so
// only the duplicate count can end the flood; the slow stream outlasts that count by far, so
// only the time limit ends it soon enough.
TEST_P(DuplicateStream, CannotHoldTheSearchOpen) {
  const StreamCase& c = GetParam();
  const Bytes reply = BuildReply(ReplyFields{});
  FakeGateway gateway(AnswerEvery({reply}));
  // Declared before the client, and so destroyed after it, because the client is handed a
  // reference to it.
  platform::VirtualClock virtualClock;
  auto client = ClientFor(
      gateway, 0,
      c.virtualClock ? static_cast<platform::Clock&>(virtualClock) : platform::SystemClock());
  client->Scan();
  // The client is bound to a port the system picks, so its first request is the way to learn where
  // the stream must be sent.
  const std::vector<ReceivedRequest> first = gateway.WaitForRequests(1, kGenerous);
  ASSERT_FALSE(first.empty());
  DatagramStream stream(first[0].sourcePort, reply, c.intervalMs, 9'000ms);

  // The wait is shorter than the stream's 9 seconds, so a search that merely lasts as long as the
  // stream fails here.
  EXPECT_TRUE(platform::WaitFor(client->DiscoveryDone(), 8'000ms));
  EXPECT_TRUE(stream.StillSending()) << "the search ended only because the stream did";
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  EXPECT_EQ(client->Table().Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Join, DuplicateStream,
                         ::testing::Values(StreamCase{"Flood", 0ms, true},
                                           StreamCase{"EveryFiftyMs", 50ms, false}),
                         CaseName);

// The client is destroyed at the end of the inner block, while the gateway is still there to
// count. Had the destructor let the search run out, four requests would have arrived.
TEST(DiscoverySearch, DestroyingTheClientEndsARunningSearchEarly) {
  FakeGateway gateway(Silent());
  {
    auto client = ClientFor(gateway);
    client->Scan();
  }
  EXPECT_LT(gateway.Requests().size(), 4u);
}

TEST(DiscoverySocket, StaysOpenAcrossRunsAndIsRecreatedAfterAFailure) {
  FakeGateway gateway(AnswerEvery({BuildReply(ReplyFields{})}));
  // Holds the port that the client is told to bind, so the first run must fail before it sends
  // anything.
  auto blocker = std::make_unique<LoopbackSocket>();
  const std::uint16_t port = blocker->Port();
  auto client = ClientFor(gateway, port);

  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::SocketFailure);
  // A failed search must signal done as well, or a caller waiting on the event would wait for
  // ever.
  EXPECT_TRUE(client->DiscoveryDone().IsSet());
  EXPECT_EQ(client->SocketPort(), std::nullopt);
  EXPECT_TRUE(gateway.Requests().empty());

  // With the port free again the same client must recover by itself: the next Scan creates the
  // socket that the failed run did not keep.
  blocker.reset();
  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  EXPECT_EQ(client->Table().Count(), 1u);
  EXPECT_EQ(client->SocketPort(), port);

  client->SendNotice(RequestKind::Connected);
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  // The event is still set from the search before, since the notice neither sets nor clears it.
  // This makes the check after the next Scan meaningful.
  ASSERT_TRUE(client->DiscoveryDone().IsSet());
  client->Scan();
  EXPECT_FALSE(client->DiscoveryDone().IsSet()) << "a new search clears the last one's signal";
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  // The failed run sent nothing, so the total is 4 for a search, 5 for the notice and 4 for the
  // last search. One source port for all 13 shows that the runs shared the configured port.
  const std::vector<ReceivedRequest> requests = gateway.WaitForRequests(13, kGenerous);
  ASSERT_EQ(requests.size(), 13u);
  for (const ReceivedRequest& request : requests) EXPECT_EQ(request.sourcePort, port);
}

TEST(DiscoverySocket, IsClosedWhenASendFails) {
  DiscoverySettings settings;
  settings.destinationAddress = "127.0.0.1";
  // Port 0 is no valid destination, so the send fails, while binding to port 0 works and gets a
  // free port. The failure thus comes after the socket was opened, and the socket must be gone
  // afterwards.
  settings.destinationPort = 0;
  settings.bindAddress = "127.0.0.1";
  settings.bindPort = 0;
  DiscoveryClient client(settings, platform::SystemClock());
  client.Scan();
  EXPECT_EQ(client.FinishRun(), DiscoveryResult::SocketFailure);
  EXPECT_TRUE(client.DiscoveryDone().IsSet());
  EXPECT_EQ(client.SocketPort(), std::nullopt);
}

struct NoticeCase {
  const char* name;
  RequestKind kind;
  std::uint8_t kindByte;
  // The kind left pending after the run: Connected falls back to Search once sent, while Leaving
  // stays.
  RequestKind kindAfter;
};

class NoticeKind : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeKind, IsSentFiveTimesWithoutSignallingDone) {
  const NoticeCase& c = GetParam();
  // The gateway does answer notices, so the empty table below shows that the client did not read,
  // not that nothing was sent.
  FakeGateway gateway(AnswerEvery({BuildReply(ReplyFields{})}));
  auto client = ClientFor(gateway);
  client->SendNotice(c.kind);
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::Finished);
  EXPECT_FALSE(client->DiscoveryDone().IsSet());
  EXPECT_EQ(client->PendingRequestKind(), c.kindAfter);
  EXPECT_EQ(client->Table().Count(), 0u) << "a notice reads no replies";

  const std::vector<ReceivedRequest> requests = gateway.WaitForRequests(5, kGenerous);
  ASSERT_EQ(requests.size(), 5u);
  for (const ReceivedRequest& request : requests)
    EXPECT_EQ(request.bytes, RequestBytes(c.kindByte));
}

INSTANTIATE_TEST_SUITE_P(
    Join, NoticeKind,
    ::testing::Values(NoticeCase{"Leaving", RequestKind::Leaving, 0x01, RequestKind::Leaving},
                      NoticeCase{"Connected", RequestKind::Connected, 0x02, RequestKind::Search}),
    CaseName);

TEST(DiscoveryNotice, ThatCannotBindFailsWithoutSignallingDone) {
  FakeGateway gateway(Silent());
  LoopbackSocket blocker;
  auto client = ClientFor(gateway, blocker.Port());
  client->SendNotice(RequestKind::Leaving);
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::SocketFailure);
  // Unlike a search, a notice that fails leaves the event alone, so nobody waiting for a search is
  // woken by it.
  EXPECT_FALSE(client->DiscoveryDone().IsSet());
  EXPECT_EQ(client->SocketPort(), std::nullopt);
}

struct SearchGatewaysCase {
  const char* name;
  // Counted from 0 over all runs. A run sends four requests, so 4 is the first request of the
  // second run.
  std::size_t firstAnsweredRequest;
  int maxRuns;
  std::size_t rows;
  std::size_t requests;
};

class SearchGateways : public ::testing::TestWithParam<SearchGatewaysCase> {};

// Runs are always completed, so the request count is a multiple of four. FoundInTheSecondRun gets
// nothing for requests 0 to 3 and answers for 4 to 7, which makes 8 although three runs were
// allowed. NeverFound stops at its limit of two runs, also with 8.
TEST_P(SearchGateways, RepeatsRunsUntilAGatewayIsFound) {
  const SearchGatewaysCase& c = GetParam();
  const Bytes reply = BuildReply(ReplyFields{});
  FakeGateway gateway([&](std::size_t index) {
    return index >= c.firstAnsweredRequest ? std::vector<Bytes>{reply} : std::vector<Bytes>{};
  });
  auto client = ClientFor(gateway);
  EXPECT_EQ(client->SearchGateways(c.maxRuns), c.rows);
  EXPECT_EQ(client->Table().Count(), c.rows);
  EXPECT_FALSE(client->DiscoveryDone().IsSet()) << "the event is reset for the next search";
  EXPECT_EQ(gateway.Requests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Join, SearchGateways,
                         ::testing::Values(SearchGatewaysCase{"FoundAtOnce", 0, 3, 1, 4},
                                           SearchGatewaysCase{"FoundInTheSecondRun", 4, 3, 1, 8},
                                           SearchGatewaysCase{"NeverFound", 1000, 2, 0, 8}),
                         CaseName);

class DiscoveryDrain : public ::testing::Test {
 protected:
  // Leaves the client's socket open and returns its port.
  std::uint16_t OpenClientSocket(DiscoveryClient& client) {
    client.Scan();
    client.FinishRun();
    // Port 0 stands for no open socket, so callers must check for it before they send anything
    // there.
    return client.SocketPort().value_or(0);
  }

  FakeGateway gateway_{Silent()};
  // A socket other than the gateway's. Its replies are accepted by a search, so the sender's
  // address does not protect the client from leftovers.
  LoopbackSocket stranger_;
};

TEST_F(DiscoveryDrain, DiscardsRepliesLeftOnTheSocket) {
  auto client = ClientFor(gateway_);
  const std::uint16_t port = OpenClientSocket(*client);
  ASSERT_NE(port, 0);
  const Bytes stale = BuildReply(ReplyFields{});
  // This first half is the control: sent between two runs, the reply waits in the socket's buffer
  // and the silent gateway cannot be the source of the Finished result. Without it, the NoAnswer
  // after the drain would prove little.
  stranger_.SendTo(port, stale);
  client->Scan();
  ASSERT_EQ(client->FinishRun(), DiscoveryResult::Finished)
      << "a reply left on the socket is read by the next search";

  stranger_.SendTo(port, stale);
  // Two different replies are queued, so a drain that took only one datagram would leave a row for
  // the next search.
  stranger_.SendTo(port, BuildReply(Gateway("10.0.0.9", "00E04C680009")));
  client->DrainDiscoverySocket();
  client->Scan();
  EXPECT_EQ(client->FinishRun(), DiscoveryResult::NoAnswer);
  EXPECT_EQ(client->Table().Count(), 0u);
  // Draining must empty the socket without closing or replacing it; the port stays the same.
  EXPECT_EQ(client->SocketPort(), port);
}

// As with the search: on the virtual clock only the datagram count ends a flood, and the slow
// stream would outlast the count.
TEST_F(DiscoveryDrain, EndsWhileAStreamGoesOn) {
  struct Case {
    platform::Milliseconds intervalMs;
    bool virtualClock;
  };
  for (const Case& c : {Case{0ms, true}, Case{150ms, false}}) {
    platform::VirtualClock virtualClock;
    auto client = ClientFor(
        gateway_, 0,
        c.virtualClock ? static_cast<platform::Clock&>(virtualClock) : platform::SystemClock());
    const std::uint16_t port = OpenClientSocket(*client);
    ASSERT_NE(port, 0);
    // Created after the client, so it stops sending before the client is destroyed at the end of
    // each round.
    DatagramStream stream(port, BuildReply(ReplyFields{}), c.intervalMs, 9'000ms);
    client->DrainDiscoverySocket();
    // The drain has to return within the stream's 9 seconds; if it waited for silence, the stream
    // would already be over here.
    EXPECT_TRUE(stream.StillSending()) << "interval " << c.intervalMs.count() << " ms";
  }
}

}  // namespace
}  // namespace showcast::join
