// Arbitrary datagrams on the gateway's settings port, after one challenge went out. A first
// byte of 0 sends the rest as it is; 1 seals the rest as the settings for that challenge, under
// the right key, so that the fields behind the tag are read too.
#include <nettle/gcm.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gateway/network_move.h"
#include "gateway/settings_responder.h"
#include "gateway/settings_wire.h"

namespace {

using namespace showcast::gateway;

constexpr MacAddress kMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};
constexpr Nonce kClientNonce = {1};
constexpr SettingsSender kSender{{127, 0, 0, 1}, 5000};
// A fixed time and secret give the same challenge every run, so its key is derived once only.
const SettingsResponder::Clock::time_point kNow =
    SettingsResponder::Clock::time_point{} + std::chrono::hours(1);

class NoMove : public NetworkMove {
 public:
  std::string MoveTo(const GatewaySettings& settings) override {
    // Only settings that pass the check may move a gateway.
    if (!CheckSettings(settings).empty()) __builtin_trap();
    return {};
  }
};

std::vector<std::uint8_t> SealedAsSettings(std::span<const std::uint8_t> plainBytes,
                                           const Nonce& stamp, const SettingsKey& key) {
  std::vector<std::uint8_t> plain(kSettingsPlainBytes, 0);
  std::copy_n(plainBytes.begin(), std::min(plainBytes.size(), plain.size()), plain.begin());
  const SettingsHeader header{SettingsMessageType::Settings, kMac, kClientNonce};
  std::vector<std::uint8_t> message = BuildChallenge(header, stamp);
  message[5] = static_cast<std::uint8_t>(SettingsMessageType::Settings);
  const std::uint8_t iv[GCM_IV_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  gcm_aes256_ctx context{};
  gcm_aes256_set_key(&context, key.data());
  gcm_aes256_set_iv(&context, sizeof iv, iv);
  gcm_aes256_update(&context, message.size(), message.data());
  const std::size_t at = message.size();
  message.resize(kSealedSettingsBytes);
  gcm_aes256_encrypt(&context, plain.size(), message.data() + at, plain.data());
  gcm_aes256_digest(&context, kTagBytes, message.data() + at + plain.size());
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  NoMove move;
  SettingsResponder responder(kMac, move, [] { return Nonce{2}; }, {});
  const SettingsHeader asking{SettingsMessageType::ChallengeRequest, kMac, kClientNonce};
  const auto challenge = responder.Answer(BuildChallengeRequest(asking), kSender, kNow).answer;
  if (!challenge) __builtin_trap();
  const Nonce stamp = ReadSettingsEnvelope(*challenge)->gatewayNonce;
  static const SettingsKey key = *DeriveSettingsKey("secret", kMac, kClientNonce, stamp);

  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::vector<std::uint8_t> datagram =
      data[0] == 1 ? SealedAsSettings(rest, stamp, key)
                   : std::vector<std::uint8_t>(rest.begin(), rest.end());
  SettingsStep step = responder.Answer(datagram, kSender, kNow);
  std::optional<SettingsMessage> answer = std::move(step.answer);
  // What the opener's thread hands back for the right password.
  if (step.open) {
    answer = responder.Finish(*step.open, OpenedWithKey{key, OpenSettings(step.open->message, key)},
                              kNow);
  }
  // Whatever the gateway says must be a message its clients can read.
  if (answer && !ReadSettingsEnvelope(*answer)) __builtin_trap();
  return 0;
}
