// libGateLink.so as the program reaches it: loaded by file name, every entry bound by its name.
#pragma once

#include "outside/gatelink/gatelink_api.h"

namespace showcast::testing {

struct GateLinkLibrary {
  decltype(&::Init_Socket) InitSocket;
  decltype(&::Terminate_Socket) TerminateSocket;
  decltype(&::GetLocalNetStatus) GetLocalNetStatus;
  decltype(&::SetKRVInfo) SetKRVInfo;
};

// The library loaded once for this process; a fatal test failure names an entry it lacks.
const GateLinkLibrary& GateLink();

}  // namespace showcast::testing
