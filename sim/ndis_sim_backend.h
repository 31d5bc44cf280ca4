// The NDIS request library's view of a simulated PC: the world file's adapters, opened by device
// name, with requests answered by the drivers of their cards.
#pragma once

#include <memory>
#include <string>

#include "outside/ndis/ndis_backend.h"

namespace showcast::sim {

// A backend over the world in `worldPath`, read afresh on every call so changes made by other
// libraries and processes are seen.
std::unique_ptr<ndis::NdisBackend> MakeSimNdisBackend(const std::string& worldPath);

}  // namespace showcast::sim
