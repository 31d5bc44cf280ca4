// The restore journal is read at every start from a file anyone with the user's rights may have
// damaged: whatever the bytes, reading must fail with a reason or give a journal that writes and
// reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "showcast/restore/restore_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace showcast::app;
  std::string error;
  const auto journal =
      DecodeJournal(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!journal) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string written = EncodeJournal(*journal);
  const auto again = DecodeJournal(written, error);
  if (!again || EncodeJournal(*again) != written) std::abort();
  return 0;
}
