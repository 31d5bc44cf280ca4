/*
 * Keeps clients in arrival order and derives each rank from the position, so no rank is stored.
 */
#include "gateway/presentation_queue.h"

#include <algorithm>

namespace showcast::gateway {

std::size_t PresentationQueue::Join(ConnectionId id) {
  order_.push_back(id);
  return order_.size() - 1;
}

std::vector<RankChange> PresentationQueue::Leave(ConnectionId id) {
  const auto it = std::find(order_.begin(), order_.end(), id);
  if (it == order_.end()) return {};
  // Clients ahead keep their ranks. With 7, 9, 12 queued, removing 9 reports only 12, now at rank
  // 1.
  const auto from = static_cast<std::size_t>(it - order_.begin());
  order_.erase(it);
  std::vector<RankChange> changes;
  for (std::size_t rank = from; rank < order_.size(); ++rank)
    changes.push_back({order_[rank], rank});
  return changes;
}

std::optional<ConnectionId> PresentationQueue::Presenter() const {
  if (order_.empty()) return std::nullopt;
  return order_.front();
}

}  // namespace showcast::gateway
