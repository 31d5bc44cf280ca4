/*
 * Turns card operations into driver requests: the request functions lay out a small byte buffer,
 * mostly pick the command code through SetOf, and pass both to cardlib's OidQuery or OidSet. The
 * context's newCommandSet must therefore be settled before these calls. QueryNumber, CardStateGet
 * and CommitSettings do not depend on the set. The setters do not commit by themselves; that takes
 * a separate call to CommitSettings.
 */
#include "prismcard/card_requests.h"

#include <algorithm>
#include <array>

namespace showcast::prismcard {
namespace {

struct CommandSet {
  std::uint32_t recordRead, recordWrite, mibGet, mibSet, portTypeGet, portTypeSet, rateGet, rateSet;
};

constexpr CommandSet kCurrentSet{0xFF030001, 0xFF030002, 0xFF030007, 0xFF030008,
                                 0xFF030009, 0xFF03000A, 0xFF03000F, 0xFF030010};
// Reading and writing an item share one code here; whether it goes through OidQuery or OidSet
// tells them apart.
constexpr CommandSet kLegacySet{0xFF010181, 0xFF010181, 0xFF020191, 0xFF020191,
                                0xFF010194, 0xFF010194, 0xFF02019D, 0xFF02019D};
constexpr std::uint32_t kOidCommitSettings = 0xFF020198;

constexpr std::size_t kMibBufferBytes = 44;
constexpr std::size_t kMibLengthOffset = 8;
// The data area ends exactly at the buffer's end: 12 + 32 = 44. Bytes 4 to 7 stay zero in the
// requests built here.
constexpr std::size_t kMibDataOffset = 12;
constexpr std::size_t kMibDataBytes = 32;
constexpr std::size_t kRateQueryBytes = 20;

const CommandSet& SetOf(const cardlib::AdapterContext& context) {
  return context.newCommandSet != 0 ? kCurrentSet : kLegacySet;
}

void Put16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
// Stores the least significant byte first whatever the host order: 0x01010109 becomes 09 01 01 01.
void Put32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  Put16(bytes, offset, value & 0xFFFF);
  Put16(bytes, offset + 2, value >> 16);
}

}  // namespace

// `buffer` needs at least 4 bytes for the two header words, and at most 65535 for its size to fit
// the first. It is cleared beforehand, so old contents do not pass for an answer.
bool RecordRead(cardlib::AdapterContext& context, std::uint16_t record,
                std::span<std::uint8_t> buffer) {
  std::fill(buffer.begin(), buffer.end(), 0);
  Put16(buffer, 0, static_cast<std::uint32_t>(buffer.size()));
  Put16(buffer, 2, record);
  return cardlib::OidQuery(context, SetOf(context).recordRead, buffer.data(),
                           static_cast<std::uint32_t>(buffer.size()))
      .ok;
}

bool RecordWriteWord(cardlib::AdapterContext& context, std::uint16_t record, std::uint16_t value) {
  std::array<std::uint8_t, kRecordBufferBytes> buffer{};
  Put16(buffer, 0, 2);
  Put16(buffer, 2, record);
  Put16(buffer, 4, value);
  return cardlib::OidSet(context, SetOf(context).recordWrite, buffer.data(), buffer.size());
}

std::optional<std::uint8_t> MibGetByte(cardlib::AdapterContext& context, std::uint32_t attribute) {
  std::array<std::uint8_t, kMibBufferBytes> buffer{};
  Put32(buffer, 0, attribute);
  Put32(buffer, kMibLengthOffset, 1);
  if (!cardlib::OidQuery(context, SetOf(context).mibGet, buffer.data(), buffer.size()).ok) {
    return std::nullopt;
  }
  return buffer[kMibDataOffset];
}

bool MibSet(cardlib::AdapterContext& context, std::uint32_t attribute,
            std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kMibBufferBytes> buffer{};
  // Data beyond 32 bytes is cut off rather than rejected, which keeps the copy inside the buffer;
  // the length field carries the cut length.
  const std::size_t length = std::min(data.size(), kMibDataBytes);
  Put32(buffer, 0, attribute);
  Put32(buffer, kMibLengthOffset, static_cast<std::uint32_t>(length));
  std::copy_n(data.begin(), length, buffer.begin() + kMibDataOffset);
  return cardlib::OidSet(context, SetOf(context).mibSet, buffer.data(), buffer.size());
}

bool MibSetByte(cardlib::AdapterContext& context, std::uint32_t attribute, std::uint8_t value) {
  return MibSet(context, attribute, std::span<const std::uint8_t>(&value, 1));
}

bool PortTypeGet(cardlib::AdapterContext& context, std::uint8_t& value) {
  return cardlib::OidQuery(context, SetOf(context).portTypeGet, &value, 1).ok;
}

bool PortTypeSet(cardlib::AdapterContext& context, std::uint8_t value) {
  return cardlib::OidSet(context, SetOf(context).portTypeSet, &value, 1);
}

std::optional<std::uint16_t> RateGet(cardlib::AdapterContext& context) {
  std::array<std::uint8_t, kRateQueryBytes> buffer{};
  if (!cardlib::OidQuery(context, SetOf(context).rateGet, buffer.data(), buffer.size()).ok) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(buffer[0] | buffer[1] << 8);
}

bool RateSet(cardlib::AdapterContext& context, std::uint16_t rateWord) {
  std::array<std::uint8_t, 2> buffer{};
  Put16(buffer, 0, rateWord);
  return cardlib::OidSet(context, SetOf(context).rateSet, buffer.data(), buffer.size());
}

bool CommitSettings(cardlib::AdapterContext& context) {
  // The request carries no data; this byte only supplies a non-null pointer to go with the length
  // of 0.
  static const std::uint8_t kNoData = 0;
  return cardlib::OidSet(context, kOidCommitSettings, &kNoData, 0);
}

std::optional<std::uint32_t> QueryNumber(cardlib::AdapterContext& context, std::uint32_t oid) {
  std::array<std::uint8_t, 4> buffer{};
  const auto answer = cardlib::OidQuery(context, oid, buffer.data(), buffer.size());
  // A short answer would leave zero bytes that look like part of the number, so it counts as a
  // failure.
  if (!answer.ok || answer.bytesDone != buffer.size()) return std::nullopt;
  return static_cast<std::uint32_t>(buffer[0]) | static_cast<std::uint32_t>(buffer[1]) << 8 |
         static_cast<std::uint32_t>(buffer[2]) << 16 | static_cast<std::uint32_t>(buffer[3]) << 24;
}

bool CardStateGet(cardlib::AdapterContext& context, std::uint8_t& value) {
  // The preset goes into the buffer and is copied back whatever the outcome, so `value` survives a
  // query that writes nothing.
  std::array<std::uint8_t, 2> buffer{value, 0};
  const bool ok = cardlib::OidQuery(context, kOidCardState, buffer.data(), buffer.size()).ok;
  value = buffer[0];
  return ok;
}

std::uint16_t RateWordFor(std::uint8_t txRate) {
  constexpr std::uint16_t kWords[] = {1, 2, 4, 8, 15};
  return txRate < 5 ? kWords[txRate] : 15;
}

// Undoes RateWordFor for its five words (1, 2, 4, 8, 15 give 0 to 4) and also places the words
// between them: 3 gives 1, 6 gives 2, 11 gives 4.
std::uint8_t TxRateFor(std::uint32_t rateWord) {
  if (rateWord <= 1) return 0;
  if (rateWord <= 3) return 1;
  if (rateWord <= 7) return 2;
  if (rateWord == 8) return 3;
  return 4;
}

}  // namespace showcast::prismcard
