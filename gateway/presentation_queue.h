// Who presents and who waits: one presenter at a time, the others in order of arrival.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace showcast::gateway {

using ConnectionId = std::uint64_t;

struct RankChange {
  ConnectionId id = 0;
  std::size_t rank = 0;  // 0: now presents; otherwise the place among those waiting, 1 = next
};

class PresentationQueue {
 public:
  // Adds a client at the back; returns its rank (0 if nobody presented).
  std::size_t Join(ConnectionId id);
  // Removes a client wherever it stands; returns every remaining client whose rank changed.
  std::vector<RankChange> Leave(ConnectionId id);
  // The client presenting now, if any.
  std::optional<ConnectionId> Presenter() const;
  // How many clients wait behind the presenter.
  std::size_t Waiting() const { return order_.empty() ? 0 : order_.size() - 1; }

 private:
  std::deque<ConnectionId> order_;  // the front presents
};

}  // namespace showcast::gateway
