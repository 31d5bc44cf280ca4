/*
 * Keeps one process-wide map from atom numbers to lower-cased names and use counts, behind a
 * single mutex that each public function holds while it works. Adding searches for the folded name
 * before taking a free number, so a name never has two atoms.
 */
#include "platform/global_atoms.h"

#include <map>
#include <mutex>
#include <string>

namespace showcast::platform {
namespace {

// String atoms take the numbers from 0xC000 up, as on the system this program came from.
constexpr std::uint32_t kFirstAtom = 0xC000;
constexpr std::uint32_t kLastAtom = 0xFFFF;

struct Entry {
  std::string name;
  int uses = 0;
};

struct AtomTable {
  std::mutex mutex;
  std::map<std::uint16_t, Entry> entries;
};

AtomTable& Table() {
  static AtomTable table;
  return table;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The caller holds the table's mutex. Zero can mean not found because stored atoms start at
// 0xC000.
std::uint16_t FindLocked(AtomTable& table, const std::string& folded) {
  for (const auto& [atom, entry] : table.entries) {
    if (entry.name == folded) return atom;
  }
  return 0;
}

}  // namespace

std::uint16_t AddGlobalAtom(std::string_view name) {
  if (name.empty()) return 0;
  AtomTable& table = Table();
  const std::lock_guard lock(table.mutex);
  const std::string folded = Folded(name);
  if (const std::uint16_t atom = FindLocked(table, folded); atom != 0) {
    ++table.entries[atom].uses;
    return atom;
  }
  // The counter is 32 bits wide so it can step past 0xFFFF and end the loop; a 16-bit one would
  // wrap to 0.
  for (std::uint32_t number = kFirstAtom; number <= kLastAtom; ++number) {
    const auto atom = static_cast<std::uint16_t>(number);
    if (!table.entries.contains(atom)) {
      table.entries[atom] = {folded, 1};
      return atom;
    }
  }
  return 0;
}

std::uint16_t FindGlobalAtom(std::string_view name) {
  AtomTable& table = Table();
  const std::lock_guard lock(table.mutex);
  return FindLocked(table, Folded(name));
}

bool DeleteGlobalAtom(std::uint16_t atom) {
  AtomTable& table = Table();
  const std::lock_guard lock(table.mutex);
  const auto found = table.entries.find(atom);
  if (found == table.entries.end()) return false;
  // Adding "Abc" and then "ABC" leaves one entry with 2 uses; the first delete makes it 1, the
  // second erases it and frees its number for another name.
  if (--found->second.uses == 0) table.entries.erase(found);
  return true;
}

}  // namespace showcast::platform
