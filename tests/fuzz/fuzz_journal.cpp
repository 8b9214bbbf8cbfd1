// The journal a stopped commit leaves in the door directory: any bytes are
// read as a journal or refused, never beyond their end; the complete
// entries of a journal read the same alone and encode back to what they
// hold, and every piece names a plain file of the directory. The same bytes
// are also tried behind the magic and with a good checksum, so the parser
// meets every layout and not only the checksum.
#include <algorithm>
#include <string>

#include "door/platform/journal.h"
#include "fuzz.h"

namespace {

void check(std::string_view bytes) {
  const std::size_t end = journal_entries_end(bytes);
  FUZZ_CHECK(end <= bytes.size());
  std::vector<JournalPiece> pieces;
  const bool whole = decode_journal(bytes, pieces);
  // Whole: complete entries, then only zeros.
  FUZZ_CHECK(whole == (end > 0 && bytes.find_first_not_of('\0', end) == std::string_view::npos));
  if (!whole) return;
  // The entries alone read the same, and the pieces, written as one
  // entry, read back as they were.
  std::vector<JournalPiece> again;
  FUZZ_CHECK(decode_journal(bytes.substr(0, end), again) && again.size() == pieces.size());
  const std::string entry = encode_journal(pieces);
  FUZZ_CHECK(journal_entries_end(entry) == entry.size() && decode_journal(entry, again));
  for (std::size_t i = 0; i < pieces.size(); ++i)
    FUZZ_CHECK(again[i].name == pieces[i].name && again[i].offset == pieces[i].offset &&
               again[i].bytes == pieces[i].bytes);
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
  sealed.append(48, '\0');  // an entry's mark, as written
  check(sealed);
  return 0;
}
