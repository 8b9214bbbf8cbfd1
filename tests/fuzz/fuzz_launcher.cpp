// Bytes from a caller at the launcher's prompts, and PASSWORD.DAT as found on
// disk: any bytes give lines within their bound, holding only the bytes the
// rules keep, and a password file that reads back as it was written.
#include "fuzz.h"
#include "utilities/pudbrawl-node/caller_input.h"
#include "utilities/pudbrawl-node/passwords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  LineRules rules;
  if (size > 0) {  // the first byte chooses the rules
    rules.max_bytes = 1 + data[0] % 64;
    rules.echo = (data[0] & 0x40) != 0;
    rules.keep_high = (data[0] & 0x80) != 0;
  }
  LineFilter filter(rules);
  std::string echo;
  for (char c : bytes) {
    filter.feed(static_cast<unsigned char>(c), echo);
    FUZZ_CHECK(filter.text().size() <= rules.max_bytes);
    for (char k : filter.text()) {
      auto b = static_cast<unsigned char>(k);
      FUZZ_CHECK(b >= 0x20 && b != 0x7f && (rules.keep_high || b < 0x80));
    }
  }
  FUZZ_CHECK(rules.echo || echo.empty());
  std::string name = squeeze_name(filter.text());
  FUZZ_CHECK(name.size() <= name_length);

  PasswordList list = PasswordList::parse(bytes);
  const std::string text = list.text();
  FUZZ_CHECK(PasswordList::parse(text).text() == text);
  return 0;
}
