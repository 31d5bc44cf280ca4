/*
 * Turns the refusal in an Outcome into a phrase a person can read, followed by the outcome's own
 * detail in brackets where there is one.
 */
#include "platform/network_manager/nm_client.h"

namespace showcast::nm {

std::string DescribeRefusal(const Outcome& outcome) {
  std::string text;
  switch (outcome.refusal) {
    case Refusal::kNone:
      // Returning at once skips the detail below, so an outcome without a refusal gives an empty
      // string even if its detail is filled in.
      return {};
    case Refusal::kNotRunning:
      text = "NetworkManager is not running";
      break;
    case Refusal::kNotAuthorised:
      text = "NetworkManager does not allow this user to change network connections";
      break;
    case Refusal::kUnmanaged:
      text = "NetworkManager does not manage the wireless device";
      break;
    case Refusal::kRadioOff:
      text = "Wi-Fi is switched off";
      break;
    case Refusal::kNoSuchDevice:
      text = "the wireless device is no longer there";
      break;
    case Refusal::kNoSuchConnection:
      text = "NetworkManager no longer knows the connection";
      break;
    case Refusal::kTimedOut:
      text = "NetworkManager did not answer in time";
      break;
    case Refusal::kFailed:
      text = "NetworkManager refused the change";
      break;
  }
  if (!outcome.detail.empty()) text += " (" + outcome.detail + ")";
  return text;
}

}  // namespace showcast::nm
