// catalogues.h - the food and protection tables read from ITEM.DAT and DEFENSE.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct FoodItem {
  std::string name;  // at most 34
  int16_t damage = 0;
  int16_t cost = 0;
  int16_t hit_chance = 0;  // at most 99
};

struct ProtectionType {
  std::string name = "NONE";  // at most 34
  int16_t absorb_percent = 0; // at most 99
  int16_t points = 0;
  int16_t cost = 0;
};

// Indexed from 1; entry 0 of foods is unused, entry 0 of protections is "NONE".
struct Catalogues {
  std::array<FoodItem, 11> foods{};
  std::array<ProtectionType, 11> protections{};
  int protection_count = 0;
};

// Fill foods 1..10 from ITEM.DAT's bytes. Empty on success, otherwise the
// console message the game prints before it stops.
std::string parse_foods(std::string_view bytes, Catalogues& cat);
// Fill protections 0..protection_count from DEFENSE.DAT's bytes (entry 0 is
// "NONE"). Empty on success, otherwise the console message.
std::string parse_protections(std::string_view bytes, Catalogues& cat);
