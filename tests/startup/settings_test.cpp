// The checks every program applies to what a user types, and the window's settings read from the
// environment with each refusal named by its variable.
#include "showcast/startup/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "showcast/restore/restore_journal.h"
#include "showcast/startup/program_libraries.h"

namespace showcast::app {
namespace {

// Both checks return a problem, not a verdict: the result tests false when the text is accepted
// and true when it is refused.
TEST(SettingsTest, AddressesAndMasksAreDottedDecimalAndMasksContiguous) {
  for (const char* good : {"192.168.1.253", "255.255.255.255", "0.0.0.0"}) {
    EXPECT_FALSE(Ipv4AddressProblem(good)) << good;
  }
  // The near misses matter most here: three octets instead of four, an octet of 256, one trailing
  // space, and the empty string.
  for (const char* bad : {"hello", "192.168.1", "192.168.1.256", "192.168.1.1 ", "", "::1"}) {
    EXPECT_TRUE(Ipv4AddressProblem(bad)) << bad;
  }
  for (const char* good :
       {"255.255.255.0", "255.0.0.0", "255.255.255.255", "0.0.0.0", "255.255.255.252"}) {
    EXPECT_FALSE(SubnetMaskProblem(good)) << good;
  }
  for (const char* bad : {"255.0.255.0", "0.255.255.255", "255.255.255.253", "world"}) {
    EXPECT_TRUE(SubnetMaskProblem(bad)) << bad;
  }
}

// Every variable the window reads is reported by its own name when refused, and keeps its default.
TEST(SettingsTest, TheWindowReportsEveryRefusedVariableByName) {
  struct Case {
    const char* variable;
    const char* text;
  };
  const Case cases[] = {
      {"SHOWCAST_FACTORY_ADDRESS", "nonsense"},
      {"SHOWCAST_BROADCAST", "255.255.255"},
      {"SHOWCAST_DISCOVERY_PORT", "0"},
      {"SHOWCAST_BIND_PORT", "-1"},
      {"SHOWCAST_BUSYNOTE_WAIT_MS", "5s"},
      {"SHOWCAST_WIRELESS_SERVICE", "a b"},
      {"SHOWCAST_PING_TIMEOUT_MS", "abc"},
      {"SHOWCAST_FREE_ADDRESS_TIMEOUT_MS", "0"},
      {"SHOWCAST_RESTORE_JOURNAL", "state/restore-journal.json"},
  };
  const ProgramSettings defaults;
  for (const Case& c : cases) {
    setenv(c.variable, c.text, 1);
    std::string problems;
    const ProgramSettings settings = ProgramSettingsFromEnvironment(problems);
    // Cleared before the checks, so that the next case starts with only its own variable set and a
    // report can come from nothing else.
    unsetenv(c.variable);
    // Position 0 means the report opens with the variable and the refused text, with nothing
    // before them.
    EXPECT_EQ(problems.find(std::string(c.variable) + "=\"" + c.text + "\" is refused: "), 0u)
        << problems;
    // The first newline is also the last character, so one refused variable gives exactly one
    // line.
    EXPECT_EQ(problems.find('\n'), problems.size() - 1) << problems;
    EXPECT_EQ(settings.startup.factoryAddress, defaults.startup.factoryAddress);
    EXPECT_EQ(settings.discovery.destinationAddress, defaults.discovery.destinationAddress);
    EXPECT_EQ(settings.discovery.destinationPort, defaults.discovery.destinationPort);
    EXPECT_EQ(settings.discovery.bindPort, defaults.discovery.bindPort);
    EXPECT_EQ(settings.startup.busyNoteWaitMs, defaults.startup.busyNoteWaitMs);
    EXPECT_EQ(settings.journalPath, DefaultJournalPath());
  }
  // Accepted values must leave the report empty, which shows that the text above comes from
  // refusals and not from merely setting a variable.
  setenv("SHOWCAST_PING_TIMEOUT_MS", "250", 1);
  setenv("SHOWCAST_FACTORY_ADDRESS", "127.0.0.1", 1);
  std::string problems;
  EXPECT_EQ(ProgramSettingsFromEnvironment(problems).startup.factoryAddress, "127.0.0.1");
  EXPECT_EQ(problems, "");
  unsetenv("SHOWCAST_PING_TIMEOUT_MS");
  unsetenv("SHOWCAST_FACTORY_ADDRESS");
}

// The journal lives in the user's state folder, as the registry store does, unless told otherwise.
TEST(SettingsTest, TheRestoreJournalDefaultsToTheUsersStateFolder) {
  struct Case {
    const char* stateHome;  // null: unset
    const char* home;
    std::string path;
  };
  // XDG_STATE_HOME wins only when it is an absolute path. A relative one counts as unset and falls
  // back to HOME, and with neither there is no path at all.
  const Case cases[] = {
      {"/state", "/home/u", "/state/showcast/restore-journal.json"},
      {nullptr, "/home/u", "/home/u/.local/state/showcast/restore-journal.json"},
      {"relative", "/home/u", "/home/u/.local/state/showcast/restore-journal.json"},
      {nullptr, nullptr, ""},
  };
  const char* savedHome = std::getenv("HOME");
  const char* savedStateHome = std::getenv("XDG_STATE_HOME");
  // Copied into strings because the pointers from getenv may no longer be valid once setenv or
  // unsetenv has changed the variable.
  const std::string home = savedHome != nullptr ? savedHome : "";
  const std::string stateHome = savedStateHome != nullptr ? savedStateHome : "";
  for (const Case& c : cases) {
    c.stateHome != nullptr ? setenv("XDG_STATE_HOME", c.stateHome, 1) : unsetenv("XDG_STATE_HOME");
    c.home != nullptr ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    std::string problems;
    EXPECT_EQ(ProgramSettingsFromEnvironment(problems).journalPath, c.path) << c.path;
  }
  unsetenv("XDG_STATE_HOME");
  // The last case left HOME unset as well, so this path can come only from the variable itself.
  setenv("SHOWCAST_RESTORE_JOURNAL", "/tmp/elsewhere.json", 1);
  std::string problems;
  EXPECT_EQ(ProgramSettingsFromEnvironment(problems).journalPath, "/tmp/elsewhere.json");
  unsetenv("SHOWCAST_RESTORE_JOURNAL");
  // A variable that was absent at the start needs no work here, since both are unset by now.
  if (savedHome != nullptr) setenv("HOME", home.c_str(), 1);
  if (savedStateHome != nullptr) setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
}

}  // namespace
}  // namespace showcast::app
