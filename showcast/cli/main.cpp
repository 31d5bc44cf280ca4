// showcast-cli: the client's discovery and session on the command line, without the window. Each
// subcommand runs from a file of its own; this one declares their options and picks the one given.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/mac_text.h"
#include "showcast/cli/adapter_commands.h"
#include "showcast/cli/command_options.h"
#include "showcast/cli/connect_command.h"
#include "showcast/cli/present_command.h"
#include "showcast/cli/search_command.h"
#include "showcast/cli/wizard_command.h"
#include "showcast/startup/settings.h"

using namespace showcast;
using namespace showcast::cli;

int main(int argc, char** argv) {
  CLI::App app{"Finds KRV20 gateways and presents to one, from the command line."};
  // Exactly one subcommand has to be given. The chain of parsed() tests at the end relies on this:
  // when no other matched, it must be present.
  app.require_subcommand(1);
  // A refused option is told on one line, as every other failure is.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("showcast-cli: ") + error.what() + "\n";
  });
  // Search, connect and present share these two objects. With one subcommand to a run, their
  // options do not compete for the same field.
  CommonOptions options;
  SettingOptions settings;

  int runs = 3;
  auto* search = app.add_subcommand("search", "Broadcast a search and list the gateways found.");
  auto* searchBroadcast = AddDiscoveryOptions(*search, options, settings);
  search->add_option("--runs", runs, "search runs until one finds a gateway")
      ->capture_default_str()
      ->check(CLI::Range(1, 100));

  auto* connect = app.add_subcommand(
      "connect", "Connect, answer the info request, report accepted, queued or refused, leave.");
  auto* connectBroadcast = AddSessionOptions(*connect, options, settings);

  PresentOptions present;
  auto* presentCommand = app.add_subcommand(
      "present", "Present a screen to a gateway until the time is up or Ctrl-C.");
  auto* presentBroadcast = AddDiscoveryOptions(*presentCommand, options, settings);
  // Left empty, this makes Present search first and take the first gateway in the table.
  presentCommand->add_option("--gateway", options.gateway,
                             "the gateway's session address, ADDR:PORT; searched for if absent");
  presentCommand->add_option("--password", options.password, "the gateway's password");
  presentCommand->add_option("--wait-ms", options.waitMs, "how long to wait for the gateway")
      ->capture_default_str()
      ->check(CLI::Range(1, 600'000));
  presentCommand->add_option("--screen", present.screen,
                             "x11, virtual:SCENE[@WxH] or slides:DIR[@WxH]; default from "
                             "SHOWCAST_SCREEN or DISPLAY");
  presentCommand
      ->add_option("--mode", present.mode,
                   "high: 8-bit pictures; low: 16- or 24-bit as the display allows")
      ->capture_default_str()
      ->check(CLI::IsMember({"high", "low"}));
  presentCommand
      ->add_option("--capture", present.capture,
                   "timer: every 50 ms; notices: on drawing, whole screen every 1.5 s")
      ->capture_default_str()
      ->check(CLI::IsMember({"timer", "notices"}));
  presentCommand
      ->add_option("--display-change", present.displayChange,
                   "answer to switching a display the gateway cannot show to 800x600: ask, yes "
                   "or no")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, app::DisplayChangeAnswer>{{"ask", app::DisplayChangeAnswer::kAsk},
                                                          {"yes", app::DisplayChangeAnswer::kYes},
                                                          {"no", app::DisplayChangeAnswer::kNo}},
          CLI::ignore_case));
  // 0 is not among the accepted values, so Present sees it only when the option is absent, and
  // then lets the mode decide.
  presentCommand->add_option("--colour-code", present.colourCode, "force 4, 8 or 16")
      ->check(CLI::IsMember({4, 8, 16}));
  // 0 passes the check and means no switch, as the presenting loop switches only for a value above
  // 0.
  presentCommand
      ->add_option("--switch-mode-after", present.switchModeAfter,
                   "seconds after which to switch to the other picture mode")
      ->check(CLI::Range(0.0, 86'400.0));
  presentCommand->add_option("--seconds", present.seconds, "how long to present")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 86'400.0));

  auto* adaptersCommand =
      app.add_subcommand("adapters", "List the PC's network adapters with their IPv4 settings.");
  app::AdapterChange change;
  auto* adapterCommand = app.add_subcommand(
      "adapter", "Change one adapter's IPv4 settings as the program does when it joins a gateway.");
  adapterCommand
      ->add_option("--mac", change.mac,
                   "the adapter's MAC address: 12 hex digits, or six pairs joined by : or -")
      ->required()
      ->transform(CLI::Validator(
          [](std::string& text) {
            // The validator both checks and rewrites: on success the canonical text replaces what
            // was typed, and that is what change.mac receives. An empty return means accepted; any
            // other text is the error shown.
            const std::optional<std::string> mac = platform::CanonicalMac(text);
            if (!mac) return std::string("not a MAC address, such as 00:02:2D:11:22:33");
            text = *mac;
            return std::string();
          },
          "MAC"));
  // Makes a validator of a function that returns a problem or nothing: nullopt becomes the empty
  // string, which CLI11 takes as accepted. The pointer is captured by value, since the validator
  // runs during the parse, after this call has returned.
  const auto checked = [](std::optional<std::string> (*problem)(std::string_view)) {
    return CLI::Validator([problem](std::string& text) { return problem(text).value_or(""); },
                          "IPV4");
  };
  auto* address = adapterCommand->add_option("--address", change.address, "a fixed address")
                      ->check(checked(app::Ipv4AddressProblem));
  auto* mask = adapterCommand->add_option("--mask", change.mask, "its subnet mask")
                   ->check(checked(app::SubnetMaskProblem));
  // Each needs the other, so --address or --mask alone is refused. That is why the callback below
  // need not test the mask.
  address->needs(mask);
  mask->needs(address);
  auto* gateway = adapterCommand->add_option("--gateway", change.gateway, "a default gateway")
                      ->check(checked(app::Ipv4AddressProblem));
  auto* dhcp = adapterCommand->add_flag("--dhcp", change.dhcp, "take the address from DHCP");
  auto* release = adapterCommand->add_flag("--release", change.release, "release the DHCP lease");
  auto* renew = adapterCommand->add_flag("--renew", change.renew, "renew the DHCP lease");
  // CLI11 records an exclusion on both options, so each pair is named once. --dhcp, --release and
  // --renew shut out one another and the fixed settings, while --address with --mask may go
  // together with --gateway. The mask is not listed because it brings the address with it: --dhcp
  // with --mask fails for want of --address, and adding that clashes with --dhcp.
  dhcp->excludes(address)->excludes(gateway)->excludes(release)->excludes(renew);
  release->excludes(address)->excludes(gateway)->excludes(renew);
  renew->excludes(address)->excludes(gateway);
  // CLI11 calls this during the parse, once the subcommand's options are filled in. An error
  // thrown here thus takes the same way out as a refused option: --mac alone stops here and does
  // not reach ChangeAdapter.
  adapterCommand->callback([&] {
    if (change.address.empty() && change.gateway.empty() && !change.dhcp && !change.release &&
        !change.renew) {
      throw CLI::ValidationError("adapter",
                                 "say what to change: --address and --mask, "
                                 "--gateway, --dhcp, --release or --renew");
    }
  });

  std::string wizardScript;
  auto* wizardCommand = app.add_subcommand(
      "wizard",
      "Run the program's start and its window as text: screens, controls, list rows, messages; "
      "commands from a script or standard input (click NAME, select ROW, type TEXT, press "
      "Esc|HotKey, tray Open|Exit, close, wait MS, expect SCREEN [TIMEOUT_MS], quit).");
  wizardCommand->add_option("--script", wizardScript, "the commands, one a line; else stdin");
  std::string wizardAnswer = "no";
  wizardCommand
      ->add_option("--answer", wizardAnswer,
                   "the answer to every Yes/No question, such as switching a display the gateway "
                   "cannot show: yes or no")
      ->check(CLI::IsMember({"yes", "no"}))
      ->capture_default_str();
  bool wizardWithoutTray = false;
  wizardCommand->add_flag("--no-tray", wizardWithoutTray,
                          "run as on a desktop without a tray: hiding minimizes the window");

  // On a parse error, and for --help too, the macro returns from main with CLI11's exit code.
  // Below this line one subcommand is parsed and its values have passed their checks.
  CLI11_PARSE(app, argc, argv);
  if (const std::string problems = settings.ReadEnvironment(); !problems.empty()) {
    std::fprintf(stderr, "showcast-cli: %s", problems.c_str());
    // The same status as an option refused on the command line.
    return static_cast<int>(CLI::ExitCodes::ValidationError);
  }
  // A variable set to the empty string counts as not given.
  const char* broadcastVariable = std::getenv(app::kBroadcastSetting.variable);
  options.broadcastGiven = broadcastVariable != nullptr && *broadcastVariable != '\0';
  // The option counts 0 under a subcommand that was not given, so all three can be asked without
  // knowing which one was. Either source, variable or option, is enough.
  for (const CLI::Option* broadcast : {searchBroadcast, connectBroadcast, presentBroadcast}) {
    options.broadcastGiven = options.broadcastGiven || broadcast->count() > 0;
  }
  if (wizardCommand->parsed())
    return Wizard(wizardScript, wizardAnswer == "yes", !wizardWithoutTray);
  if (adaptersCommand->parsed()) return app::ListAdapters();
  if (adapterCommand->parsed()) return app::ChangeAdapter(change);
  if (search->parsed()) return Search(options, runs);
  if (connect->parsed()) return Connect(options);
  // Only present is left. It takes the options by value, as it writes the gateway it finds into
  // its own copy.
  return Present(options, present);
}
