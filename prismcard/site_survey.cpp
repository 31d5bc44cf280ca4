// Site surveys: the newer scan over the driver's BSSID list, the older one over the card's scan
// table with the card put into scanning shape and back, and the last result kept for mode 0.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "cardlib/host_calls.h"
#include "prismcard/card_requests.h"
#include "prismcard/prism_operations.h"
#include "prismcard/prism_state.h"
#include "prismcard/scan_table.h"

namespace showcast::prismcard {
namespace {

using cardlib::SurveyEntry;

constexpr std::chrono::milliseconds kNewerScanWaitMs{500};
constexpr std::chrono::milliseconds kOlderScanWaitMs{1000};
constexpr std::chrono::milliseconds kRestorePollMs{100};
// At 100 ms each the polls wait about five seconds in all, besides the time the card requests
// take.
constexpr int kRestorePolls = 51;

// Room for the four-byte item count and 19 whole items of 104 bytes.
constexpr std::size_t kScanListBytes = 2048;
constexpr std::size_t kBssidItemBytes = 104;
// An 8-byte header and 32 rows of 62 bytes, the layout SurveyFromScanTable reads.
constexpr std::size_t kScanTableBytes = 1992;
constexpr std::uint16_t kScanningRateWord = 15;
constexpr std::uint16_t kScanningCardMode = 3;

std::uint32_t Le16At(const std::uint8_t* bytes) {
  return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8;
}
std::uint32_t Le32At(const std::uint8_t* bytes) {
  return Le16At(bytes) | Le16At(bytes + 2) << 16;
}

// Starts a scan, gives the driver a fixed time and then fetches its list. count is set only once
// the list has been read, so it means nothing after false.
bool NewerSurvey(SurveyEntry* entries, std::uint32_t capacity, std::uint32_t& count) {
  auto& context = State().context;
  static const std::uint8_t kNoData = 0;
  if (!cardlib::OidSet(context, kOidScanStart, &kNoData, 0)) return false;
  cardlib::WaitPumping(kNewerScanWaitMs);
  std::vector<std::uint8_t> list(kScanListBytes, 0);
  const auto answer = cardlib::OidQuery(context, kOidScanList, list.data(), kScanListBytes);
  if (!answer.ok) return false;
  // The driver ends its list with an item that is not a network heard; it is never delivered.
  const std::uint32_t items = Le32At(list.data());
  // Two limits apply: the item count in the list and the bytes that really arrived. With a count
  // of 6 and 420 bytes, 5 networks are announced but (420 - 4) / 104 = 4 items are present, so 4
  // are read. The test for 0 keeps items - 1 from wrapping.
  const std::size_t delivered = std::min<std::size_t>(answer.bytesDone, kScanListBytes);
  const std::size_t present = delivered < 4 ? 0 : (delivered - 4) / kBssidItemBytes;
  const std::size_t usable = std::min<std::size_t>(items == 0 ? 0 : items - 1, present);
  count = 0;
  for (std::size_t i = 0; i < usable && count < capacity; ++i) {
    const std::uint8_t* item = list.data() + 4 + i * kBssidItemBytes;
    const std::uint32_t ssidLength = Le32At(item + 12);
    if (ssidLength > cardlib::kSsidSize) continue;
    SurveyEntry& entry = entries[count++];
    entry.ssidLength = static_cast<std::uint8_t>(ssidLength);
    std::memset(entry.ssid, 0, sizeof entry.ssid);
    std::memcpy(entry.ssid, item + 16, ssidLength);
    entry.privacy = item[48];
    std::memcpy(entry.bssid, item + 4, sizeof entry.bssid);
    const auto rssi = static_cast<std::int32_t>(Le32At(item + 52));
    // Held within the byte: wrapped, the weakest signal would read as the strongest. Summed wide,
    // as a driver's garbage figure near the int limits must not overflow.
    entry.signal =
        static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{rssi} + 100, 0, 255));
    entry.beaconInterval.Set(Le32At(item + 64));
    entry.infrastructure = item[92];
  }
  return true;
}

// Reads the card's scan table into the caller's entries, skipping rows without signal.
bool ReadScanTable(SurveyEntry* entries, std::uint32_t capacity, std::uint32_t& count) {
  std::vector<std::uint8_t> table(kScanTableBytes, 0);
  if (!RecordRead(State().context, kRecordScanResults, table)) return false;
  count = SurveyFromScanTable(table, entries, capacity);
  return true;
}

// Stops at the first refused request, when earlier ones may already have changed the card. The
// caller therefore has to run Restore after a failure too.
bool EnterScanningShape() {
  auto& context = State().context;
  static const std::uint8_t kAny[] = {'A', 'N', 'Y'};
  return PortTypeSet(context, 1) && RateSet(context, kScanningRateWord) &&
         RecordWriteWord(context, kRecordCardMode, kScanningCardMode) &&
         MibSet(context, kMibDesiredSsid, kAny) && CommitSettings(context);
}

// Puts the saved settings back and waits, bounded, for the card to rejoin. The card mode the scan
// changed goes back too: the settings call does not write it, and a card left in the scanning mode
// would stay changed after the program has gone.
void Restore(cardlib::NetworkRecord saved, cardlib::WepRecord* savedWep) {
  saved.txRate = 3;
  RecordWriteWord(State().context, kRecordCardMode, static_cast<std::uint16_t>(saved.cardMode + 1));
  SetConfig(saved);
  if (savedWep != nullptr) SetWepConfig(*savedWep);
  for (int poll = 0; poll < kRestorePolls; ++poll) {
    if (GetInfo(saved) && saved.linkState == cardlib::kLinkConnected) return;
    cardlib::WaitPumping(kRestorePollMs);
  }
}

// Holds the busy flag for one survey at a time, and gives it back on every return path. A guard
// that did not get the flag leaves it alone when destroyed.
class BusyGuard {
 public:
  // exchange returns the previous value in one atomic step, so of two surveys starting together
  // only one sees false and holds the flag.
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy), held_(!busy.exchange(true)) {}
  ~BusyGuard() {
    if (held_) busy_ = false;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  bool Held() const { return held_; }
  // Clearing held_ as well keeps the destructor from resetting a flag that another survey may have
  // taken in the meantime.
  void Release() {
    if (held_) busy_ = false;
    held_ = false;
  }

 private:
  std::atomic<bool>& busy_;
  bool held_;
};

// With freshScan the card's settings are saved, changed for scanning and put back afterwards;
// without it the table is read after the same wait and the card keeps its settings.
bool OlderSurvey(SurveyEntry* entries, std::uint32_t capacity, std::uint32_t& count,
                 bool freshScan) {
  BusyGuard guard(State().surveyBusy);
  if (!guard.Held()) return false;
  cardlib::NetworkRecord savedNetwork{};
  cardlib::WepRecord savedWep{};
  bool wepSaved = false;
  if (freshScan) {
    // Without the network record there would be nothing to restore from, so the card is not
    // touched. Unreadable WEP settings do not stop the scan; they are just not put back.
    if (!GetInfo(savedNetwork)) return false;
    wepSaved = GetWepInfo(savedWep);
    if (!EnterScanningShape()) {
      guard.Release();
      Restore(savedNetwork, wepSaved ? &savedWep : nullptr);
      return false;
    }
  }
  cardlib::WaitPumping(kOlderScanWaitMs);
  const bool read = ReadScanTable(entries, capacity, count);
  // The flag is freed before Restore, whose polling can go on for seconds after the table has been
  // read.
  guard.Release();
  if (freshScan) Restore(savedNetwork, wepSaved ? &savedWep : nullptr);
  return read;
}

bool RunSurvey(SurveyEntry* entries, std::uint32_t capacity, std::uint32_t& count, bool freshScan) {
  const auto capability = QueryNumber(State().context, kOidScanCapability);
  // A driver that does not answer the capability query is treated as an older one. The newer
  // survey starts a scan whatever freshScan says.
  if (capability && *capability >= kScanCapabilityNewer) {
    return NewerSurvey(entries, capacity, count);
  }
  return OlderSurvey(entries, capacity, count, freshScan);
}

}  // namespace

bool SiteSurvey(SurveyEntry* entries, std::uint32_t capacity, std::uint32_t& count,
                bool freshScan) {
  PrismState& state = State();
  // An empty earlier result is not served from the cache: without any kept row a survey runs even
  // when none was asked for.
  if (!freshScan && state.surveyCount > 0) {
    count = static_cast<std::uint32_t>(std::min<std::size_t>(state.surveyCount, capacity));
    std::copy_n(state.surveyCache.begin(), count, entries);
    return true;
  }
  if (!RunSurvey(entries, capacity, count, freshScan)) return false;
  // The cache may hold fewer rows than the caller receives. It is replaced only after a successful
  // survey, so a failure keeps the earlier result.
  state.surveyCount = std::min<std::size_t>(count, kSurveyCacheRows);
  std::copy_n(entries, state.surveyCount, state.surveyCache.begin());
  return true;
}

}  // namespace showcast::prismcard
