// The text readers: DOS text lines with their limits, BADNAMES.LST-style
// prefixes, DAILY.LOG as PBMAINT cuts and trims it, a typed news date, and
// the cleaning of names shown to other callers, and the score pages' news
// reader and escaping.
#include <algorithm>

#include "fuzz.h"
#include "game/data/clean_text.h"
#include "game/data/dates.h"
#include "game/data/text_lines.h"
#include "door/cp437.h"
#include "utilities/pbbull/score_pages.h"
#include "utilities/pbmaint/maint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  // Each limit reads the whole input again from a fresh reader; with 1, every line returned is a
  // single byte.
  for (std::size_t limit : {std::size_t{1}, std::size_t{9}, std::size_t{79}, std::size_t{255}}) {
    TextReader reader(bytes);
    std::size_t total = 0;
    for (;;) {
      bool at_end = false;
      std::optional<std::string> line = read_text_line(reader, limit, &at_end);
      // Lines are never empty, so the loop always advances until read_text_line has nothing left.
      if (!line) break;
      FUZZ_CHECK(line->size() <= limit);
      FUZZ_CHECK(!line->empty());
      total += line->size();
      // Every line is taken from the reader's data, so their lengths can never add up to more than
      // it holds.
      FUZZ_CHECK(total <= reader.data.size());
      drop_last_char(*line);
      trim_trailing_blanks(*line);
    }
  }

  std::vector<std::string_view> pieces = split_log_lines(bytes);
  std::size_t joined = 0;
  for (std::string_view p : pieces) joined += p.size();
  FUZZ_CHECK(joined <= bytes.size());
  // keep runs from 0 to 49 with the input size; 123 bytes give keep 23.
  int keep = static_cast<int>(bytes.size() % 50);
  TrimResult trim = trim_log(bytes, keep);
  FUZZ_CHECK(trim.count == static_cast<int>(pieces.size()));
  // When the log is not shorter than keep, remove is exactly count minus keep, and the rewritten
  // log grows by at most 255 bytes.
  if (!trim.shorter) FUZZ_CHECK(trim.remove == trim.count - keep && trim.log.size() <= bytes.size() + 255);
  (void)leading_number(bytes, -1000, 1000);

  // Only the first 40 bytes are offered as a typed date.
  if (auto date = parse_typed_date(bytes.substr(0, 40))) {
    FUZZ_CHECK(date->month != 0 && date->day != 0);
  }

  if (auto news = latest_news(bytes)) {
    FUZZ_CHECK(!news->events.empty());
    for (const std::string& e : news->events) FUZZ_CHECK(e.size() <= 78);
  }
  std::string html = html_escape(bytes);
  FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos);
  // The JSON string is made from the CP437 text turned into UTF-8, and must hold no < > & and no
  // control byte.
  std::string json = json_string(cp437::to_utf8(bytes));
  FUZZ_CHECK(json.find_first_of("<>&") == std::string::npos);
  FUZZ_CHECK(std::none_of(json.begin(), json.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));

  std::string cleaned = clean_text(bytes);
  FUZZ_CHECK(is_clean_text(cleaned));
  std::string name = clean_name(bytes);
  FUZZ_CHECK(is_clean_text(name));
  FUZZ_CHECK(name.empty() || (name.front() != ' ' && name.back() != ' '));
  return 0;
}
