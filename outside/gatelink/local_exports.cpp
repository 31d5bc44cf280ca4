// The local calls of the library. No exception leaves them: a failure reads as "not found".
#include <cstdint>

#include "outside/gatelink/adapter_id.h"
#include "outside/gatelink/dotted_text.h"
#include "outside/gatelink/net_status.h"

#pragma GCC visibility push(default)
#include "outside/gatelink/gatelink_api.h"
#pragma GCC visibility pop

namespace {

using showcast::gatelink::CanonicalDotted;
using showcast::gatelink::kNoAddress;
using showcast::gatelink::NetStatus;
using showcast::gatelink::WriteDotted;

// A mask means nothing without an address, so an adapter without one reports neither.
void WriteStatus(const NetStatus& status, char* address, char* mask) {
  const std::string shownAddress = CanonicalDotted(status.address);
  const bool hasAddress = shownAddress != kNoAddress;
  WriteDotted(address, shownAddress);
  WriteDotted(mask, hasAddress ? CanonicalDotted(status.mask) : kNoAddress);
}

}  // namespace

extern "C" int32_t Init_Socket(void) {
  try {
    return showcast::gatelink::ProcessSource().Readable() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int32_t Terminate_Socket(void) {
  return 1;
}

extern "C" int32_t GetLocalNetStatus(const void* adapterId, int32_t idLength, char* address,
                                     char* mask) {
  WriteDotted(address, kNoAddress);
  WriteDotted(mask, kNoAddress);
  try {
    const auto id = showcast::gatelink::DecodeAdapterId(adapterId, idLength);
    const auto status = FindNetStatus(showcast::gatelink::ProcessSource(), id);
    if (!status) return 0;
    WriteStatus(*status, address, mask);
    // A caller that gave no place for one of the texts did not get the status it asked for.
    return address != nullptr && mask != nullptr ? 1 : 0;
  } catch (...) {
    WriteDotted(address, kNoAddress);
    WriteDotted(mask, kNoAddress);
    return 0;
  }
}
