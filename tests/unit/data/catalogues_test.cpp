// ITEM.DAT and DEFENSE.DAT: the classic line limits and their messages.
#include <gtest/gtest.h>

#include "game/data/catalogues.h"

namespace {

std::string ten_foods(const char* eol = "\n") {
  std::string out;
  for (int i = 1; i <= 10; ++i)
    out += "Food " + std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(i * 2) + ",50" + eol;
  return out;
}

}  // namespace

TEST(Foods, TenLinesFillTheTable) {
  Catalogues cat;
  std::string file = "Custard Pie,12, 30,150\r\nMashed Potato,3,1,-5\n" + ten_foods().substr(ten_foods().find("Food 3"));
  EXPECT_EQ(parse_foods(file, cat), "");
  EXPECT_EQ(cat.foods[1].name, "Custard Pie");
  EXPECT_EQ(cat.foods[1].damage, 12);
  EXPECT_EQ(cat.foods[1].cost, 30);
  EXPECT_EQ(cat.foods[1].hit_chance, 99);  // 150 is held at 99
  EXPECT_EQ(cat.foods[2].hit_chance, -5);  // a negative chance is kept as read
  EXPECT_EQ(cat.foods[10].name, "Food 10");
  EXPECT_EQ(cat.foods[10].cost, 20);
}

TEST(Foods, ErrorsCarryTheClassicMessages) {
  struct Case {
    std::string file;
    std::string message;
  };
  std::string nine = ten_foods().substr(0, ten_foods().find("Food 10"));
  std::string no_last_eol = ten_foods();
  no_last_eol.pop_back();
  std::string long_line = ten_foods();
  // 30 characters taken: line 4 is split, and its rest, read as line 5, has no comma.
  long_line.replace(long_line.find("Food 4,4,8,50"), 13, "Food 4,4,8,50                    junk");
  std::string two_commas = ten_foods();
  two_commas.replace(two_commas.find("Food 7,7,14,50"), 14, "Food 7,7,14");
  const std::vector<Case> cases = {
      {"", "Food file ITEM.DAT is short...please repair"},
      {nine, "Food file ITEM.DAT is short...please repair"},
      {no_last_eol, "Food file ITEM.DAT is short...please repair"},
      {"Pie 1 2 3\n" + nine, "\nError in reading ITEM.DAT, line 1\n"},
      {long_line, "\nError in reading ITEM.DAT, line 5\n"},
      {two_commas, "\nError in reading ITEM.DAT, line 7\n"},
      {std::string("\x01\x02\0\xff,\x1b[2J\n", 10) + nine, "\nError in reading ITEM.DAT, line 1\n"},
  };
  for (const Case& c : cases) {
    Catalogues cat;
    EXPECT_EQ(parse_foods(c.file, cat), c.message) << c.file;
  }
}

TEST(Protections, ReadUpToTenAndIgnoreTheRest) {
  Catalogues cat;
  std::string file;
  for (int i = 1; i <= 11; ++i) file += "Armour " + std::to_string(i) + ",100,40,250\n";
  EXPECT_EQ(parse_protections(file, cat), "");
  EXPECT_EQ(cat.protection_count, 10);
  EXPECT_EQ(cat.protections[0].name, "NONE");
  EXPECT_EQ(cat.protections[0].points, 0);
  EXPECT_EQ(cat.protections[3].absorb_percent, 99);  // 100 or more is 99
  EXPECT_EQ(cat.protections[3].points, 40);
  EXPECT_EQ(cat.protections[3].cost, 250);
  EXPECT_EQ(cat.protections[10].name, "Armour 10");
}

TEST(Protections, CountsAndErrors) {
  Catalogues cat;
  EXPECT_EQ(parse_protections("", cat), "");
  EXPECT_EQ(cat.protection_count, 0);
  // A last line without its line end is not used.
  EXPECT_EQ(parse_protections("Apron,20,10,5\nHelmet,30,20,50", cat), "");
  EXPECT_EQ(cat.protection_count, 1);
  EXPECT_EQ(parse_protections("Apron,20,10,5\nHelmet 30\n", cat), "\nError in reading DEFENSE.DAT, line 2\n");
  // Names longer than 34 characters are cut.
  EXPECT_EQ(parse_protections(std::string(40, 'N') + ",1,2,3\n", cat), "");
  EXPECT_EQ(cat.protections[1].name, std::string(34, 'N'));
  // A damaged name ends at its first NUL; garbage numbers read as far as they are digits.
  EXPECT_EQ(parse_protections(std::string("Ap\0ron,\xff" "20,1\0" "02,5x\n", 19), cat), "");
  EXPECT_EQ(cat.protections[1].name, "Ap");
  EXPECT_EQ(cat.protections[1].absorb_percent, 0);
  EXPECT_EQ(cat.protections[1].points, 1);
  EXPECT_EQ(cat.protections[1].cost, 5);
}
