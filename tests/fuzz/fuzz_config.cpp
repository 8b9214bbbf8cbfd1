// The configuration file and PBBULL's reading of it: any bytes give a whole
// configuration, with every number inside its limits.
#include "fuzz.h"
#include "game/data/config.h"
#include "utilities/pbbull/bull.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  ConfigSources sources;
  // A fixed second argument and a DROPFILE variable are offered as drop file sources, and every
  // other variable reads as unset.
  sources.second_arg = "DOOR.SYS";
  sources.getenv = [](const std::string& name) -> std::optional<std::string> {
    if (name == "DROPFILE") return std::string("ENV.SYS");
    return std::nullopt;
  };
  // Paths of even length count as existing and odd ones as missing, so which sources are found
  // varies with the input without touching the disk.
  sources.file_exists = [](const std::string& path) { return path.size() % 2 == 0; };
  ConfigParse parsed = parse_config(bytes, sources);
  FUZZ_CHECK(parsed.config.bbs_name.size() <= 127);
  FUZZ_CHECK(parsed.config.sysop_name.size() <= 127);
  std::vector<std::string> lines = config_lines(bytes);
  // Whatever the bytes hold, config_lines yields exactly config_line_count lines, each within the
  // limit of its 1-based line number.
  FUZZ_CHECK(lines.size() == static_cast<std::size_t>(config_line_count));
  for (std::size_t i = 0; i < lines.size(); ++i)
    FUZZ_CHECK(lines[i].size() <= static_cast<std::size_t>(config_line_limit(static_cast<int>(i) + 1)));
  BulletinSettings bull = bulletin_settings(bytes);
  (void)wildcat_form(bull.format);
  (void)plain_wanted(bull.format);
  return 0;
}
