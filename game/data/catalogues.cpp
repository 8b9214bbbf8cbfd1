// catalogues.cpp - ITEM.DAT and DEFENSE.DAT: comma-separated lines read with
// the classic per-line limits (30 and 79 characters).
#include "game/data/catalogues.h"

#include <algorithm>
#include <cstdio>

#include "game/data/config.h"
#include "game/data/text_lines.h"

namespace {

struct Fields {
  std::string name;
  int16_t a = 0, b = 0, c = 0;
};

// name,a,b,c; false when a comma is missing. The last number runs to the end
// of the line; numbers read as atoi reads them.
bool split_fields(const std::string& line, Fields& out) {
  auto c1 = line.find(',');
  if (c1 == std::string::npos) return false;
  auto c2 = line.find(',', c1 + 1);
  if (c2 == std::string::npos) return false;
  auto c3 = line.find(',', c2 + 1);
  if (c3 == std::string::npos) return false;
  // The name is a C string: a damaged line's name ends at its first NUL.
  out.name = line.substr(0, std::min(c1, line.find('\0')));
  // Names hold at most 34 characters; a longer one is cut.
  if (out.name.size() > 34) out.name.resize(34);
  out.a = config_number(line.substr(c1 + 1, c2 - c1 - 1));
  out.b = config_number(line.substr(c2 + 1, c3 - c2 - 1));
  out.c = config_number(line.substr(c3 + 1));
  return true;
}

std::string line_error(const char* file, int line) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "\nError in reading %s, line %d\n", file, line);
  return buf;
}

}  // namespace

std::string parse_foods(std::string_view bytes, Catalogues& cat) {
  TextReader reader(bytes);
  for (int i = 1; i <= 10; ++i) {
    bool at_end = false;
    auto line = read_text_line(reader, 30, &at_end);
    // Keeps the classic rule: a read that runs into the end of the file
    // means the file is short, even when it returned a last line without a
    // line end.
    if (!line || at_end) return "Food file ITEM.DAT is short...please repair";
    Fields f;
    if (!split_fields(*line, f)) return line_error("ITEM.DAT", i);
    FoodItem& item = cat.foods[static_cast<std::size_t>(i)];
    item.name = f.name;
    item.damage = f.a;
    item.cost = f.b;
    item.hit_chance = f.c > 99 ? int16_t{99} : f.c;
  }
  return {};
}

std::string parse_protections(std::string_view bytes, Catalogues& cat) {
  cat.protections[0] = ProtectionType{};
  cat.protection_count = 0;
  TextReader reader(bytes);
  for (int i = 1; i <= 10; ++i) {
    bool at_end = false;
    auto line = read_text_line(reader, 79, &at_end);
    // The last line without a line end is ignored, as in the classic reader.
    if (!line || at_end) {
      cat.protection_count = i - 1;
      return {};
    }
    Fields f;
    if (!split_fields(*line, f)) return line_error("DEFENSE.DAT", i);
    ProtectionType& p = cat.protections[static_cast<std::size_t>(i)];
    p.name = f.name;
    p.absorb_percent = f.a >= 100 ? int16_t{99} : f.a;
    p.points = f.b;
    p.cost = f.c;
  }
  cat.protection_count = 10;
  return {};
}
