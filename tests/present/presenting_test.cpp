// Send, Stop, the hot key, the automatic disconnect and the window's side of the session, over
// the real window controller with its view, tray and timers in memory, a search and probe that
// answer as each test says, a session that only records what it was asked, and a virtual clock
// that both the window's waits and its timers run on.
#include "showcast/present/presenting.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "showcast/stream/mode_change.h"
#include "tests/join/join_fakes.h"
#include "tests/window/fake_desktop.h"

namespace showcast::app {
namespace {

using namespace control;
using join::testing::FakeNetwork;
using join::testing::FakeSearch;
using join::testing::Gateway;
using join::testing::World;
using testing::FakeBusyNote;
using testing::FakeTray;
using testing::FakeView;

// Timers on the world's clock: each fires at its period from when it was started.
class VirtualTimers final : public TimerPort {
 public:
  explicit VirtualTimers(World& world) : world_(world) {}
  // A second Start on a running id replaces its entry, so the period counts again from now. With
  // 300,000 ms started at 0 and again at 100,000, the timer comes due at 400,000, not 300,000.
  void Start(int id, int periodMs) override { running[id] = {periodMs, world_.nowMs + periodMs}; }
  void Stop(int id) override { running.erase(id); }
  // nextMs is an absolute time on the world's clock. RunFor adds periodMs to it at each firing, so
  // ticks stay on multiples of the period counted from Start.
  struct Running {
    int periodMs;
    std::int64_t nextMs;
  };
  std::map<int, Running> running;

 private:
  World& world_;
};

// Writes the calls whose order matters into the world's log, which the fake network and card
// share, and merely counts the ticks and notices. Send's order can then be read from one list,
// without threads or sockets.
class RecordingStream final : public PresentationStream {
 public:
  explicit RecordingStream(World& world) : world_(world) {}
  stream::StreamingState& State() override { return state; }
  bool MakeBuffers(int widthPx, int heightPx) override {
    world_.Note("Buffers " + std::to_string(widthPx) + "x" + std::to_string(heightPx));
    return buffersMade;
  }
  stream::ConnectResult Connect(const std::string& address, std::uint16_t port,
                                const std::string& password) override {
    world_.Note("Connect " + address + ":" + std::to_string(port) + " " + password + " colour " +
                std::to_string(state.colourCode.load()));
    return connectResult;
  }
  void StartThreads() override { world_.Note("Threads"); }
  bool End(std::uintptr_t reason, bool sayGoodbye) override {
    world_.Note("End " + std::to_string(reason) + (sayGoodbye ? " with exit message" : ""));
    return true;
  }
  void OnCaptureTick() override { ++ticks; }
  void OnArmTick() override {}
  void OnDrawNotice(std::uintptr_t, std::intptr_t) override { ++drawNotices; }
  void OnAcceptedInNoticeMode() override { ++noticeModeAccepts; }
  void ChangePictureMode() override {
    // Logging modeChangePending with the colour shows that both were stored before this call:
    // "colour 8 pending 1" could not appear if either was set afterwards.
    world_.Note("ModeChange colour " + std::to_string(state.colourCode.load()) + " pending " +
                std::to_string(state.modeChangePending.load()));
  }

  stream::StreamingState state;
  bool buffersMade = true;
  stream::ConnectResult connectResult = stream::ConnectResult::Connected;
  int ticks = 0;
  int drawNotices = 0;
  int noticeModeAccepts = 0;

 private:
  World& world_;
};

class FixedScreen final : public PresentedScreen {
 public:
  stream::PictureModeChoice ChoosePictureMode() override { return choice; }
  int WidthPx() override { return 1024; }
  int HeightPx() override { return 768; }
  // Low speed takes this 8 as its colour code, whereas high speed logs colour 4, so the code in
  // the log tells which mode was used.
  std::uint8_t LowSpeedColourCode() override { return 8; }
  stream::PictureModeChoice choice{false, {1, 16}};
};

constexpr std::uint32_t kHotKeyMessage = 0xC123;
constexpr std::uint32_t kDrawMessage = 0xC124;

class PresentingTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order written here: the fakes
  // first, then window, joinFlow, selection and presenting. Flows() runs before joinFlow and
  // presenting exist, which works because its lambdas capture this and use those members when
  // called, not when made.
  PresentingTest()
      : window({view, tray, timers, busyNote, queue}, Flows(), "showcast"),
        joinFlow({window, &card, network, search}, adapter, pc, {}),
        selection(joinFlow.selection()),
        presenting(
            PresentingPorts{window, network, search, stream, screen, kHotKeyMessage, kDrawMessage},
            joinFlow, adapter) {
    window.ArmButtons();
    window.AddTrayIcon();
    window.ShowScreen(Screen::kPresentationOptions);
    selection.gatewayAddress = "10.0.0.1";
    selection.gatewayPort = 14672;
    view.password = "pw";
    network.pingRules["10.0.0.1"] = {};
  }

  FlowHandlers Flows() {
    FlowHandlers flows;
    flows.next = [this] { joinFlow.OnNext(); };
    flows.send = [this] { presenting.OnSend(); };
    flows.stop = [this] { presenting.OnStop(); };
    flows.presentingMessage = [this](const platform::Message& m) {
      return presenting.OnMessage(m);
    };
    flows.presentingTimer = [this](int id) { return presenting.OnTimer(id); };
    flows.stopPresenting = [this] { presenting.StopForExit(); };
    flows.pictureModeWhilePresenting = [this](bool high) { return presenting.OnPictureMode(high); };
    flows.leave = [this] { world.Note("Leave"); };
    // A wait moves the clock and does nothing more: no timer fires and no queued message is taken
    // in it. The probe times checked for a silent gateway are therefore exact.
    flows.waitPumping = [this](int ms) { world.nowMs += ms; };
    return flows;
  }

  // Lets `ms` pass: every timer fires when due, and the window takes the messages posted.
  void RunFor(std::int64_t ms) {
    const std::int64_t end = world.nowMs + ms;
    for (;;) {
      // Messages go first on each turn, so what a timer's handler posted reaches the window before
      // the next timer fires, and before the loop ends.
      Deliver();
      int due = 0;
      // Starting one past the end lets a timer due exactly at the end still fire. The strict
      // comparison below also gives timers due at the same time to the lowest id, as the map runs
      // in id order.
      std::int64_t dueAt = end + 1;
      for (const auto& [id, timer] : timers.running) {
        if (timer.nextMs < dueAt) {
          due = id;
          dueAt = timer.nextMs;
        }
      }
      if (dueAt > end) break;
      world.nowMs = dueAt;
      // The next due time is stored before the handler runs, because the handler may stop or
      // restart this timer. Done afterwards, the [] lookup would put a stopped timer back into the
      // map.
      timers.running[due].nextMs += timers.running[due].periodMs;
      window.OnTimer(due);
    }
    // The last timer may have fired before the end, so the rest of the time is added here and
    // calls in a row join up: 299,999 and then 1 make 300,000.
    world.nowMs = end;
  }
  void Deliver() {
    while (auto message = queue.TryTake()) window.OnMessage(*message);
  }
  // Hands the message straight to the window and not through the queue, so its handling is
  // finished when Post returns and the test can check at once.
  void Post(std::uint32_t number, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    window.OnMessage({number, wParam, lParam, {}});
  }
  // Queues the answer for one search. Answers are used in order, and a search with none queued
  // finds nothing, which is how the not-found test works.
  void FindGateways(const std::vector<join::GatewayEntry>& rows) { search.answers.push_back(rows); }
  // Goes as far as the gateway's acceptance, after which Stop is enabled and the capture timer
  // runs. Send has to be enabled beforehand, or the command is ignored and no presentation starts.
  void SendAndAccept() {
    FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
    window.OnCommand(kSend);
    Post(stream::kPresentationAcceptedMessage);
  }
  std::size_t Count(const std::string& prefix) const { return world.TimesOf(prefix).size(); }

  // The end-of-presentation layout with the window back in view.
  void ExpectWindowBack() {
    EXPECT_FALSE(presenting.presenting());
    EXPECT_TRUE(view.IsControlEnabled(kSend));
    EXPECT_FALSE(view.IsButtonPushed(kSend));
    EXPECT_FALSE(view.IsControlEnabled(kStop));
    EXPECT_TRUE(view.IsControlVisible(1055));
    EXPECT_FALSE(view.IsControlVisible(1057));
    EXPECT_FALSE(view.IsControlVisible(1056));
    EXPECT_TRUE(view.windowShown);
    EXPECT_EQ(view.status, "Disconnected");
    // Stops this helper if the icon count is wrong, since begin() on an empty map must not be
    // read. One icon, now 157, also shows that the connected icon 156 was replaced and not joined
    // by a second.
    ASSERT_EQ(tray.icons.size(), 1u);
    EXPECT_EQ(tray.icons.begin()->second, std::make_pair(157, std::string("Disconnected")));
    EXPECT_EQ(presenting.qualityBar(), 0);
  }

  World world;
  FakeNetwork network{world};
  FakeSearch search{world};
  RecordingStream stream{world};
  FixedScreen screen;
  join::testing::FakeCard card{world};
  join::AdapterState adapter;
  join::PcNetwork pc;
  FakeView view;
  FakeTray tray;
  VirtualTimers timers{world};
  FakeBusyNote busyNote;
  platform::MessageQueue queue;
  MainWindow window;
  join::JoinFlow joinFlow;
  join::GatewaySelection& selection;
  Presenting presenting;
};

TEST_F(PresentingTest, SendWhileDisabledDoesNothing) {
  view.EnableControl(kSend, false);
  FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
  window.OnCommand(kSend);
  EXPECT_TRUE(world.log.empty());
  EXPECT_TRUE(network.pings.empty());
  EXPECT_TRUE(busyNote.posted.empty());
  EXPECT_FALSE(presenting.presenting());
}

TEST_F(PresentingTest, TwoGatewaysAreListedAndTheSecondIsPresentedTo) {
  FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001", 14672),
                Gateway("KRV20-B", "10.0.0.2", "00022D000002", 14700)});
  window.OnCommand(kSend);

  EXPECT_EQ(view.listRows,
            (std::vector<std::string>{"KRV20-A ( 00022D000001 )", "KRV20-B ( 00022D000002 )"}));
  EXPECT_EQ(view.selectedRow, 1u);
  EXPECT_EQ(search.runs, std::vector<int>{3});  // the probe answered
  EXPECT_EQ(search.drains, 1);
  // High speed sends 8-bit pictures whatever the display's depth.
  EXPECT_LT(world.Find("Buffers 1024x768"), world.Find("Connect 10.0.0.2:14700 pw colour 4"));
  EXPECT_LT(world.Find("Connect 10.0.0.2:14700"), world.Find("Threads"));
  // The comparisons above compare positions; this one requires that the thread start was logged at
  // all, a found entry having an index below the log's size.
  EXPECT_LT(world.Find("Threads"), world.log.size());
  EXPECT_TRUE(presenting.presenting());
  EXPECT_EQ(tray.icons.at(156).second, "Connected to 10.0.0.2");
  EXPECT_EQ(tray.icons.size(), 1u);
  EXPECT_FALSE(view.IsControlEnabled(kSend));
  EXPECT_TRUE(view.IsButtonPushed(kSend));
  EXPECT_TRUE(view.IsControlVisible(kStop));
  EXPECT_FALSE(view.IsControlEnabled(kStop));
  EXPECT_TRUE(view.IsControlVisible(1057));
  EXPECT_TRUE(view.IsControlVisible(1056));
  EXPECT_FALSE(view.IsControlVisible(1055));
  EXPECT_FALSE(view.IsControlEnabled(kRefresh));
  EXPECT_FALSE(view.windowShown);
  EXPECT_TRUE(view.windowEnabled);
  EXPECT_EQ(busyNote.posted.back(), std::make_pair(message::kBusyNoteShow, std::uintptr_t{0}));
}

TEST_F(PresentingTest, ASilentGatewayIsProbedThreeTimesThenSearchedOnce) {
  struct Case {
    int highSpeed;
    std::vector<std::int64_t> pingTimes;
  };
  // With no ping rule left, each probe goes unanswered. The three are 1500 ms apart at high speed
  // and 3000 ms apart at low speed, after which one search with 1 run follows, against 3 runs when
  // the probe is answered.
  for (const Case& c : {Case{1, {0, 1500, 3000}}, Case{0, {0, 3000, 6000}}}) {
    network.pingRules.clear();
    network.pings.clear();
    search.runs.clear();
    world.nowMs = 0;
    if (window.highSpeedMode() != c.highSpeed) window.OnCommand(kUseAdHoc);
    FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
    view.EnableControl(kSend, true);
    window.OnCommand(kSend);
    std::vector<std::int64_t> times;
    for (const auto& ping : network.pings) times.push_back(ping.second);
    EXPECT_EQ(times, c.pingTimes) << "highSpeed " << c.highSpeed;
    EXPECT_EQ(search.runs, std::vector<int>{1});
    presenting.OnStop();
  }
}

TEST_F(PresentingTest, NoGatewayFoundShowsTheNotFoundScreenAndConnectsNothing) {
  // The stored gateway still answers its probe here, but no search answer is queued. An answering
  // address alone does not lead to a connection.
  window.OnCommand(kSend);
  EXPECT_EQ(window.screen(), Screen::kGatewayNotFound);
  EXPECT_EQ(window.wizardState(), 3);
  for (const int id : {kSend, kStop, kHOption, kLOption, kRefresh, kExit1, 1055, 1058}) {
    EXPECT_FALSE(view.IsControlVisible(id)) << id;
  }
  EXPECT_TRUE(view.IsControlVisible(kSearch));
  EXPECT_TRUE(view.windowEnabled);
  EXPECT_EQ(Count("Connect"), 0u);
  EXPECT_FALSE(presenting.presenting());
}

// The PC left the gateway's network after joining it: Send goes back there with the join's
// building blocks, and of what the search then finds only the first row is listed and used.
TEST_F(PresentingTest, ARejoinListsAndPresentsToTheFirstRowOnly) {
  adapter = join::testing::PrismAdapter();
  card.survey = {join::testing::Heard(6, "Office", 0x01),
                 join::testing::Heard(1, "KRV20-Room1", 0x11)};
  card.reachable = {"Office", "KRV20-Room1"};
  network.address = {"10.0.0.20", "255.255.255.0"};
  network.pingRules.clear();
  network.pingRules["10.0.0.20"] = {};
  // The join: the survey's search finds nothing, the one after the settings call the gateway.
  search.answers = {{}, {Gateway("Room 1", "10.0.0.200", join::testing::HeardMac(0x11))}};
  // Goes through the join screens themselves, since the way back to the gateway's network needs
  // the record this leaves behind. The ASSERTs stop the test if the join did not get that far.
  window.ShowScreen(Screen::kWelcome);
  window.OnCommand(kNext);
  ASSERT_EQ(window.screen(), Screen::kGatewaySelection);
  window.OnCommand(kNext);
  ASSERT_EQ(window.screen(), Screen::kPresentationOptions);
  ASSERT_TRUE(joinFlow.HasJoinRecord());
  // Home again, where the gateway is neither answering nor found.
  card.network = join::testing::Network("Office", 1, 6);
  network.pingRules.erase("10.0.0.200");
  network.setKrvResult = 1;
  // Two searches are expected from Send: the one after the silent probe finds nothing, and the one
  // after rejoining finds two rooms.
  search.answers.push_back({});
  search.answers.push_back({Gateway("Room 1", "10.0.0.200", "00022D000011", 14672),
                            Gateway("Room 2", "10.0.0.201", "00022D000012", 14700)});
  // The first join logged a SetConfig for the same network, so the searches of the log below start
  // from here and see what this Send did.
  const std::size_t before = world.log.size();

  window.OnCommand(kSend);

  EXPECT_LT(world.Find("SetConfig KRV20-Room1", before), world.Find("SetKRVInfo", before));
  EXPECT_EQ(view.listRows, std::vector<std::string>{"Room 1 ( 00022D000011 )"});
  EXPECT_EQ(view.selectedRow, 0u);
  EXPECT_EQ(search.table.CurrentIndex(), 0u);
  EXPECT_LT(world.Find("Connect 10.0.0.200:14672", before), world.log.size());
  EXPECT_TRUE(presenting.presenting());
}

TEST_F(PresentingTest, AFailedConnectionLeavesTheWindowUpWithSendAvailable) {
  stream.connectResult = stream::ConnectResult::ConnectFailed;
  FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
  window.OnCommand(kSend);
  EXPECT_FALSE(presenting.presenting());
  EXPECT_EQ(Count("Threads"), 0u);
  // The connection failed, yet the stream is still ended, once, with reason 0, although its
  // threads were not started.
  EXPECT_EQ(Count("End 0"), 1u);
  EXPECT_EQ(tray.icons.at(157).second, "Disconnected");
  EXPECT_TRUE(view.IsControlEnabled(kSend));
  EXPECT_FALSE(view.IsControlEnabled(kStop));
  EXPECT_TRUE(view.IsControlVisible(1055));
  EXPECT_TRUE(view.windowShown);
}

TEST_F(PresentingTest, BuffersThatCannotBeMadeEndSendWithItsMessage) {
  stream.buffersMade = false;
  FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
  window.OnCommand(kSend);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, "Create buffers fail !");
  EXPECT_EQ(view.messages[0].icon, MessageIcon::kStop);
  EXPECT_EQ(Count("Connect"), 0u);
  EXPECT_FALSE(presenting.presenting());
}

TEST_F(PresentingTest, ADisplayTheUserWillNotSwitchEndsTheProgram) {
  screen.choice.exitProgram = true;
  FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
  window.OnCommand(kSend);
  EXPECT_TRUE(window.ended());
  // No ping was sent, so the display is settled before the gateway is probed.
  EXPECT_TRUE(network.pings.empty());
  EXPECT_EQ(Count("Connect"), 0u);
}

TEST_F(PresentingTest, TheGatewaysAcceptanceEnablesStopAndStartsTheCaptureTick) {
  SendAndAccept();
  EXPECT_TRUE(view.IsControlEnabled(kStop));
  EXPECT_FALSE(view.IsButtonPushed(kStop));
  EXPECT_TRUE(window.readyLampOn());
  EXPECT_FALSE(window.notReadyLampOn());
  EXPECT_EQ(timers.running.at(kCaptureTickTimer).periodMs, 50);
  EXPECT_FALSE(timers.running.contains(kAutoDisconnectTimer));
  // At one tick per 50 ms, 1000 ms give 20 ticks, the last one due exactly at the end.
  RunFor(1000);
  EXPECT_EQ(stream.ticks, 20);
  Post(stream::kRoundTripMessage, 120);
  // The bar shows 1000 less the round trip: 1000 - 120 = 880.
  EXPECT_EQ(presenting.qualityBar(), 880);
  window.OnMessage({stream::kStatusTextMessage, 0, 0, "Rank -2"});
  EXPECT_EQ(view.status, "Rank -2");
}

TEST_F(PresentingTest, DrawingNoticesCountOnlyWhileCaptureFollowsThem) {
  struct Case {
    std::uint32_t timerPolling;
    int tickMs;
    bool armTimer;
    int notices;
  };
  for (const Case& c : {Case{1, 50, false, 0}, Case{0, 1500, true, 1}}) {
    SCOPED_TRACE(c.timerPolling);
    // The fixture is shared by both cases, so the count is cleared. The notice posted before Send
    // must not count in either case, which leaves the later one as the single notice of the second
    // case.
    stream.drawNotices = 0;
    window.options().settings.timerPolling = c.timerPolling;
    Post(kDrawMessage, 0, 10);  // not presenting
    view.EnableControl(kSend, true);
    SendAndAccept();
    // With polling on, capture ticks every 50 ms and drawing notices are ignored. With polling
    // off, the tick slows to 1500 ms, the arm timer runs and the notices are passed to the stream.
    EXPECT_EQ(timers.running.at(kCaptureTickTimer).periodMs, c.tickMs);
    EXPECT_EQ(timers.running.contains(kCaptureArmTimer), c.armTimer);
    EXPECT_EQ(stream.noticeModeAccepts, c.armTimer ? 1 : 0);
    Post(kDrawMessage, 0, 10);
    EXPECT_EQ(stream.drawNotices, c.notices);
    window.OnCommand(kStop);
    EXPECT_FALSE(timers.running.contains(kCaptureArmTimer));
  }
}

TEST_F(PresentingTest, AutomaticDisconnectStopsAtTheSetTimeAfterTheLastAcceptance) {
  window.options().settings.autoDisconnect = 1;
  window.options().settings.autoDisconnectMs = 300'000;
  SendAndAccept();
  RunFor(100'000);
  // A record accepted again (after a picture-mode change) starts the period over.
  Post(stream::kPresentationAcceptedMessage);
  // One ms short of the limit: 100,000 + 299,999 = 399,999. The old period would have run out at
  // 300,000, so still presenting proves the restart.
  RunFor(299'999);
  EXPECT_TRUE(presenting.presenting());
  EXPECT_EQ(Count("End"), 0u);
  RunFor(1);
  EXPECT_EQ(world.TimesOf("End 0"), std::vector<std::int64_t>{400'000});
  ExpectWindowBack();
  EXPECT_TRUE(timers.running.empty() ||
              (timers.running.size() == 1 && timers.running.contains(kBlinkTimer)));
}

TEST_F(PresentingTest, StopWhileRecordsStillArriveIgnoresThemAndTheNextSendConnectsAfresh) {
  SendAndAccept();
  window.OnCommand(kStop);
  EXPECT_EQ(Count("End 0"), 1u);
  ExpectWindowBack();
  EXPECT_TRUE(view.IsControlVisible(1058));
  // The hover of Stop ends once the window takes its queue.
  bool hoverEnd = false;
  while (auto message = queue.TryTake()) {
    hoverEnd |= message->number == message::kHoverEnd && message->lParam == kStop;
  }
  EXPECT_TRUE(hoverEnd);
  // Records the receiver read before it was stopped reach the window after Stop.
  Post(stream::kPresentationAcceptedMessage);
  Post(stream::kRoundTripMessage, 40);
  EXPECT_FALSE(view.IsControlEnabled(kStop));
  EXPECT_FALSE(timers.running.contains(kCaptureTickTimer));
  RunFor(1000);
  EXPECT_EQ(stream.ticks, 0);

  FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
  window.OnCommand(kSend);
  EXPECT_EQ(Count("Connect 10.0.0.1:14672"), 2u);
  EXPECT_TRUE(presenting.presenting());
}

TEST_F(PresentingTest, EverySessionEndPutsTheWindowBackAndOnlyARefusalSaysSo) {
  struct Case {
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool refused;
  };
  const Case cases[] = {
      {262, 0, true}, {0, 261, false}, {264, 261, false}, {104, 260, false}, {0, 265, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wParam);
    // Clears what the previous case left behind, so the counts below belong to one session.
    // Without clearing the log, the two cases with reason 0 would add up to 2.
    view.messages.clear();
    view.passwordRed = false;
    world.log.clear();
    view.EnableControl(kSend, true);
    SendAndAccept();
    Post(stream::kRoundTripMessage, 10);
    Post(stream::kSessionEndedMessage, c.wParam, c.lParam);
    EXPECT_EQ(Count("End " + std::to_string(c.wParam)), 1u);
    ExpectWindowBack();
    EXPECT_TRUE(window.notReadyLampOn());
    EXPECT_FALSE(window.readyLampOn());
    EXPECT_FALSE(timers.running.contains(kCaptureTickTimer));
    if (c.refused) {
      ASSERT_EQ(view.messages.size(), 1u);
      EXPECT_EQ(view.messages[0].text, "Incorrect password, please click Ok to try again.");
      EXPECT_EQ(view.messages[0].caption, "Error");
      EXPECT_EQ(view.messages[0].icon, MessageIcon::kStop);
      EXPECT_TRUE(view.passwordRed);
      EXPECT_FALSE(window.passwordAccepted());
      // The receiver reports the socket closed under it once more: no second box.
      Post(stream::kSessionEndedMessage, 0, 261);
      EXPECT_EQ(view.messages.size(), 1u);
      ExpectWindowBack();
    } else {
      EXPECT_TRUE(view.messages.empty());
      EXPECT_FALSE(view.passwordRed);
    }
  }
}

TEST_F(PresentingTest, HotKeyTogglesOnlyWithGatewaysAndOncePerTwoSeconds) {
  // Nothing found yet: the key does nothing.
  Post(kHotKeyMessage, 0, message::kHotKeyCode);
  EXPECT_TRUE(world.log.empty());
  EXPECT_FALSE(timers.running.contains(kHotKeyTimer));

  // The key looks at the table of gateways already found, while the queued answer serves the
  // search that Send itself makes. Both are needed for the press to present.
  search.table.Append(Gateway("KRV20-A", "10.0.0.1", "00022D000001"));
  FindGateways({Gateway("KRV20-A", "10.0.0.1", "00022D000001")});
  Post(kHotKeyMessage, 0, 0x41);  // another key the hooks report
  EXPECT_TRUE(world.log.empty());
  Post(kHotKeyMessage, 0, message::kHotKeyCode);
  EXPECT_TRUE(presenting.presenting());
  Post(stream::kPresentationAcceptedMessage);
  // The first press blocks the key for 2000 ms: at 1999 the second press is dropped, at 2000 the
  // third one stops. One connection and one end at the close show that the dropped press did
  // nothing.
  RunFor(1999);
  Post(kHotKeyMessage, 0, message::kHotKeyCode);
  EXPECT_TRUE(presenting.presenting());
  RunFor(1);
  Post(kHotKeyMessage, 0, message::kHotKeyCode);
  EXPECT_FALSE(presenting.presenting());
  EXPECT_EQ(Count("Connect"), 1u);
  EXPECT_EQ(Count("End 0"), 1u);
}

TEST_F(PresentingTest, PictureModeButtonsWhilePresentingAnnounceTheNewModeOnce) {
  // Not presenting: the choice is only recorded.
  window.OnCommand(kLOption);
  EXPECT_EQ(window.options().settings.highSpeed, 0u);
  window.OnCommand(kHOption);
  EXPECT_EQ(Count("ModeChange"), 0u);

  SendAndAccept();
  window.OnCommand(kLOption);
  EXPECT_EQ(world.TimesOf("ModeChange colour 8 pending 1").size(), 1u);
  EXPECT_EQ(window.options().settings.highSpeed, 0u);
  EXPECT_TRUE(view.IsButtonPushed(kLOption));
  EXPECT_FALSE(view.IsButtonPushed(kHOption));
  // The handshake keeps the buttons that would start another from being used until it ends.
  Post(stream::kModeChangeStartedMessage);
  for (const int id : {kHOption, kLOption, kStop, kExit, kExit1}) {
    EXPECT_FALSE(view.IsControlEnabled(id)) << id;
  }
  Post(stream::kModeChangeEndedMessage);
  for (const int id : {kHOption, kLOption, kStop, kExit, kExit1}) {
    EXPECT_TRUE(view.IsControlEnabled(id)) << id;
  }
  // The mode already chosen: nothing to announce.
  window.OnCommand(kLOption);
  EXPECT_EQ(Count("ModeChange"), 1u);
  EXPECT_EQ(view.focus, kMainWindow);
  window.OnCommand(kHOption);
  EXPECT_EQ(world.TimesOf("ModeChange colour 4 pending 1").size(), 1u);
  EXPECT_EQ(window.options().settings.highSpeed, 1u);
}

TEST_F(PresentingTest, ExitStopsPresentingWithTheExitMessageBeforeLeaving) {
  SendAndAccept();
  window.OnCommand(kExit);
  // Leave is logged by the fixture's handler and closes nothing, so the order of the two entries
  // can be checked: the stream is ended with the exit message before the program leaves.
  EXPECT_LT(world.Find("End 0 with exit message"), world.Find("Leave"));
  EXPECT_LT(world.Find("Leave"), world.log.size());
  EXPECT_FALSE(presenting.presenting());
  EXPECT_FALSE(timers.running.contains(kCaptureTickTimer));
  EXPECT_TRUE(tray.icons.empty());
}

}  // namespace
}  // namespace showcast::app
