#include "showcast/window/controls.h"

#include <algorithm>

namespace showcast::app {
namespace {

template <class Table>
const typename Table::value_type* FindIn(const Table& table, int id) {
  const auto found =
      std::find_if(table.begin(), table.end(), [id](const auto& entry) { return entry.id == id; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

const ButtonInfo* FindButton(int id) {
  return FindIn(kButtons, id);
}
const LabelInfo* FindLabel(int id) {
  return FindIn(kLabels, id);
}
const OtherControlInfo* FindOtherControl(int id) {
  return FindIn(kOtherControls, id);
}

}  // namespace showcast::app
