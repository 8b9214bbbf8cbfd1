// The journal a stopped commit leaves in the door directory: any bytes are
// read as a journal or refused, never beyond their end; a journal read back
// encodes to exactly its bytes (then only zeros), and every piece names a
// plain file of the directory. The same bytes are also tried behind the magic and with a good
// checksum, so the parser meets every layout and not only the checksum.
#include <algorithm>
#include <string>

#include "door/platform/journal.h"
#include "fuzz.h"

namespace {

void check(std::string_view bytes) {
  std::vector<JournalPiece> pieces;
  if (!decode_journal(bytes, pieces)) return;
  // An entry written over a longer, emptied one is followed by zeros.
  const std::string entry = encode_journal(pieces);
  FUZZ_CHECK(entry.size() <= bytes.size() && bytes.substr(0, entry.size()) == entry);
  FUZZ_CHECK(bytes.find_first_not_of('\0', entry.size()) == std::string_view::npos);
  for (const JournalPiece& p : pieces) {
    FUZZ_CHECK(!p.name.empty() && p.name.find('/') == std::string::npos);
    FUZZ_CHECK(p.name != "." && p.name != "..");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  check(bytes);
  std::string sealed = "PBJOURNL";
  sealed.append(bytes.substr(0, std::min<std::size_t>(bytes.size(), 1 << 16)));
  const uint32_t sum = journal_checksum(sealed);
  for (int i = 0; i < 4; ++i) sealed += static_cast<char>((sum >> (8 * i)) & 0xFF);
  check(sealed);
  return 0;
}
