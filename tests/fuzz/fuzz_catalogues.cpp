// ITEM.DAT and DEFENSE.DAT: any bytes give a message or a catalogue whose
// numbers stay inside the table (no protection entry beyond its room).
#include "fuzz.h"
#include "game/data/catalogues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  Catalogues cat;
  (void)parse_foods(bytes, cat);
  std::string error = parse_protections(bytes, cat);
  FUZZ_CHECK(cat.protection_count >= 0);
  FUZZ_CHECK(cat.protection_count < static_cast<int>(cat.protections.size()));
  if (error.empty()) FUZZ_CHECK(cat.protections[0].name == "NONE");
  return 0;
}
