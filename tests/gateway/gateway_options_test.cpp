/*
 * Feeds command lines to the gateway's option parser and checks either the settings they lead to
 * or the reason they are refused. Every test goes through Parse, where an empty result means
 * accepted, so the tests check that before they look at any field. Each case starts from a new
 * GatewayOptions, so no value is carried over from the case before. No socket is opened and no
 * gateway is started.
 */
#include "gateway/gateway_options.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace showcast::gateway {
namespace {

// Parses `args` as krv20-gateway would; returns why they were refused, or empty.
std::string Parse(const std::vector<std::string>& args, GatewayOptions& options) {
  // A new parser for each call, tied to the caller's options; parsing writes straight into them.
  CLI::App app;
  AddGatewayOptions(app, options);
  // The first entry stands for the program name, which the parser skips. The other pointers borrow
  // from the strings in args, which outlive the parse.
  std::vector<const char*> argv{"krv20-gateway"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    // The library reports a refused argument by throwing, and that message becomes the result.
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    return error.what();
  }
  // Reached only when the parse succeeded. It can judge the finished options as a whole, including
  // combinations that are each allowed alone.
  return CheckGatewayOptions(options);
}

TEST(GatewayOptions, DefaultsAreTheGatewaysOwn) {
  GatewayOptions options;
  // No arguments at all must be accepted; otherwise the fields below would say nothing about the
  // defaults.
  ASSERT_EQ(Parse({}, options), "");
  EXPECT_EQ(options.bindAddress, "0.0.0.0");
  EXPECT_EQ(options.udpPort, 14671);
  EXPECT_EQ(options.tcpPort, 14671);
  EXPECT_EQ(options.advertisedAddress, "") << "replies name the address a search arrived at";
  EXPECT_EQ(options.identity.name, "KRV20 Gateway");
  EXPECT_EQ(options.identity.macHex, "0012345678AB");
  EXPECT_TRUE(options.identity.modes.mode800x600);
  EXPECT_TRUE(options.identity.modes.mode1024x768);
  EXPECT_FALSE(options.identity.modes.mode1280x1024);
  EXPECT_EQ(options.session.password, "");
  EXPECT_EQ(options.maxClients, 8u);
  EXPECT_EQ(options.session.idleTimeoutMs, 60000u);
  EXPECT_EQ(options.session.queueLimit, 4u);
  EXPECT_EQ(options.session.queueIdleTimeoutMs, 600000u);
  EXPECT_FALSE(options.session.strict);
  EXPECT_EQ(options.pngPath, "gateway-screen.png");
}

TEST(GatewayOptions, ModesAndMacAreReadIntoReplyForm) {
  struct Case {
    std::vector<std::string> args;
    DisplayModes modes;
    std::string mac;
  };
  // The list replaces the default modes and does not add to them: 1280 alone switches off 800 and
  // 1024, which are on by default. The last row also shows that a MAC in lower case is stored in
  // capitals.
  const Case cases[] = {
      {{"--modes", "1280"}, {false, false, true}, "0012345678AB"},
      {{"--modes", "800,1024,1280"}, {true, true, true}, "0012345678AB"},
      {{"--modes", "1024", "--mac", "00a0b1c2d3e4"}, {false, true, false}, "00A0B1C2D3E4"},
  };
  for (const Case& c : cases) {
    GatewayOptions options;
    // Element 1 is the value given to --modes, used here to tell the cases apart in a failure.
    ASSERT_EQ(Parse(c.args, options), "") << c.args[1];
    EXPECT_EQ(options.identity.modes.mode800x600, c.modes.mode800x600) << c.args[1];
    EXPECT_EQ(options.identity.modes.mode1024x768, c.modes.mode1024x768) << c.args[1];
    EXPECT_EQ(options.identity.modes.mode1280x1024, c.modes.mode1280x1024) << c.args[1];
    EXPECT_EQ(options.identity.macHex, c.mac);
  }
}

// The gateway reads a MAC as showcast-cli does, so an address copied from one is taken by the
// other.
TEST(GatewayOptions, MacIsTakenInTheSpellingsTheClientTakes) {
  struct Case {
    const char* text;
    const char* macHex;
  };
  // Bare digits, colons and hyphens all end up as the same twelve capital digits, with the
  // separators removed.
  const Case cases[] = {
      {"00022d123456", "00022D123456"},
      {"00:02:2D:12:34:56", "00022D123456"},
      {"00-02-2d-12-34-56", "00022D123456"},
  };
  for (const Case& c : cases) {
    GatewayOptions options;
    ASSERT_EQ(Parse({"--mac", c.text}, options), "") << c.text;
    EXPECT_EQ(options.identity.macHex, c.macHex) << c.text;
  }
}

TEST(GatewayOptions, ScriptedFaultsAndLimitsReachTheirSettings) {
  GatewayOptions options;
  // All options share one command line, so this also shows that they can be combined. Some values
  // are the largest allowed: 128 clients and a password of 13 characters, where 129 and 14 are
  // refused in the last test. A queue limit of 0 is accepted as well.
  ASSERT_EQ(Parse({"--no-info-request",
                   "--close-after-frames",
                   "5",
                   "--refresh-every",
                   "3",
                   "--split-records",
                   "--unknown-records",
                   "--png-every",
                   "2",
                   "--max-clients",
                   "128",
                   "--idle-timeout-ms",
                   "250",
                   "--password",
                   "1234567890123",
                   "--address-newline",
                   "--address",
                   "10.20.30.40",
                   "--no-discovery",
                   "--queue-limit",
                   "0",
                   "--queue-idle-timeout-ms",
                   "900",
                   "--strict"},
                  options),
            "");
  // The switches beginning with "no" turn a setting off, so the field they reach becomes false.
  EXPECT_FALSE(options.session.sendInfoRequest);
  EXPECT_EQ(options.session.closeAfterFrames, 5u);
  EXPECT_EQ(options.session.refreshEveryFrames, 3u);
  EXPECT_TRUE(options.splitRecords);
  EXPECT_TRUE(options.session.unknownRecords);
  EXPECT_EQ(options.session.screenEveryFrames, 2u);
  EXPECT_EQ(options.maxClients, 128u);
  EXPECT_EQ(options.session.idleTimeoutMs, 250u);
  EXPECT_EQ(options.session.password, "1234567890123");
  EXPECT_TRUE(options.identity.addressNewline);
  EXPECT_EQ(options.advertisedAddress, "10.20.30.40");
  EXPECT_EQ(options.session.queueLimit, 0u);
  EXPECT_EQ(options.session.queueIdleTimeoutMs, 900u);
  EXPECT_TRUE(options.session.strict);
  EXPECT_FALSE(options.discovery);
  // Switching off discovery leaves sessions on. The options are refused only when both are
  // switched off and nothing remains to serve.
  EXPECT_TRUE(options.sessions);
}

TEST(GatewayOptions, RefusesWhatTheGatewayCannotSayOrDo) {
  struct Case {
    std::vector<std::string> args;
    // Only a part is compared, usually the option's name, so the rest of the wording can change
    // freely.
    std::string reason;  // part of the message
  };
  const Case cases[] = {
      {{"--mac", "0012345678A"}, "--mac"},
      {{"--mac", "0012345678ABC"}, "--mac"},
      {{"--mac", "00123456789G"}, "--mac"},
      {{"--mac", "00:12-34:56:78:AB"}, "--mac"},
      {{"--mac", "00.12.34.56.78.AB"}, "--mac"},
      {{"--modes", "640"}, "--modes"},
      {{"--modes", "800,1024,1600"}, "--modes"},
      {{"--name", std::string(33, 'n')}, "--name"},
      {{"--password", "12345678901234"}, "--password"},
      {{"--address", "192.168.1"}, "--address"},
      {{"--address", "gateway.local"}, "--address"},
      {{"--address", "192.168.100.253", "--address-newline"}, "--address-newline"},
      {{"--bind", "localhost"}, "--bind"},
      {{"--udp-port", "65536"}, "--udp-port"},
      {{"--max-clients", "0"}, "--max-clients"},
      {{"--max-clients", "129"}, "--max-clients"},
      {{"--idle-timeout-ms", "0"}, "--idle-timeout-ms"},
      {{"--queue-limit", "128"}, "--queue-limit"},
      {{"--queue-idle-timeout-ms", "0"}, "--queue-idle-timeout-ms"},
      {{"--no-discovery", "--no-session"}, "nothing to serve"},
  };
  for (const Case& c : cases) {
    GatewayOptions options;
    const std::string why = Parse(c.args, options);
    // If the arguments were wrongly accepted, the result is empty, the reason is not found in it,
    // and the check fails.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.args[0] << " gave '" << why << "'";
  }
}

}  // namespace
}  // namespace showcast::gateway
