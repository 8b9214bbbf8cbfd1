// combat_test.cpp - the arithmetic of a throw: the single-precision
// protection split, protection used up, single throws and throw-all with
// scripted draws, and report lines that fit their 79-character field.
#include "activities/combat.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

namespace {

// A scripted random(n): each draw checks the n asked for and answers the
// next value, so a test pins both the order and the ranges of the draws.
struct Script {
  std::deque<std::pair<int, int>> draws;  // (n expected, value)
  int unexpected = 0;
  DrawFn fn() {
    return [this](int n) {
      if (draws.empty()) {
        ++unexpected;
        return 0;
      }
      auto [want, value] = draws.front();
      draws.pop_front();
      EXPECT_EQ(n, want) << "draw asked for the wrong range";
      return value;
    };
  }
};

FoodItem food(int damage, int hit_chance, const char* name = "PIE") {
  FoodItem f;
  f.name = name;
  f.damage = static_cast<int16_t>(damage);
  f.hit_chance = static_cast<int16_t>(hit_chance);
  return f;
}

PlayerRecord player(int score) {
  PlayerRecord r;
  r.score = static_cast<int16_t>(score);
  return r;
}

}  // namespace

// Expected values worked out independently in IEEE single precision; the
// rows marked "float" differ from exact integer arithmetic.
TEST(ProtectionSplit, SinglePrecisionTable) {
  struct Case {
    int damage, percent, pass, absorbed;
  } cases[] = {
      {100, 15, 85, 16},  // float: exact would absorb 15
      {100, 30, 70, 31},  // float: exact would absorb 30
      {75, 16, 62, 12},   // float: exact would pass 63
      {100, 41, 58, 41},  // float: exact would pass 59
      {150, 58, 62, 87},  // float: exact would pass 63
      {100, 0, 100, 0},  {100, 99, 1, 99}, {7, 50, 3, 4}, {1, 99, 0, 1}, {3, 1, 2, 1}, {0, 50, 0, 0},
  };
  for (const Case& c : cases) {
    ProtectionSplit s = protection_split(c.damage, c.percent);
    EXPECT_EQ(s.pass_through, c.pass) << c.damage << " at " << c.percent << "%";
    EXPECT_EQ(s.absorbed, c.absorbed) << c.damage << " at " << c.percent << "%";
  }
}

TEST(ProtectedHit, PointsLeftAndUsedUp) {
  struct Case {
    int score, strength, damage, percent;
    int score_after, strength_after, type_after;
    bool used_up;
  } cases[] = {
      {500, 100, 100, 15, 415, 84, 3, false},     // 85 through, 16 absorbed
      {500, 16, 100, 15, 415, 0, 3, false},       // exactly used: still there with 0
      {500, 10, 100, 15, 409, 0, 0, true},        // 6 short: off the score too
      {-32768, 50, 10, 50, -32768, 45, 3, false},  // the score stays at the bottom
  };
  for (const Case& c : cases) {
    PlayerRecord v = player(c.score);
    v.protection_type = 3;
    v.protection_strength = static_cast<int16_t>(c.strength);
    ProtectedHit h = apply_protected_hit(v, c.damage, c.percent);
    EXPECT_EQ(v.score, c.score_after);
    EXPECT_EQ(v.protection_strength, c.strength_after);
    EXPECT_EQ(v.protection_type, c.type_after);
    EXPECT_EQ(h.used_up, c.used_up);
  }
}

TEST(SingleThrow, HitWithoutProtectionMovesTheDamage) {
  PlayerRecord me = player(100), foe = player(50);
  Script s{{{100, 49}}};
  SingleThrow t = resolve_single_throw(me, foe, food(20, 50), 0, -100, s.fn());
  EXPECT_TRUE(t.hit);
  EXPECT_EQ(me.score, 120);
  EXPECT_EQ(foe.score, 30);
  EXPECT_TRUE(s.draws.empty());
  EXPECT_EQ(s.unexpected, 0);
}

TEST(SingleThrow, HitChanceBounds) {
  struct Case {
    int hit_chance, draw;
    bool hit;
  } cases[] = {{0, 0, false}, {99, 98, true}, {99, 99, false}, {50, 50, false}, {50, 49, true}};
  for (const Case& c : cases) {
    PlayerRecord me = player(0), foe = player(0);
    // A miss asks for the police draw and the miss cost as well.
    Script s{{{100, c.draw}, {100, 50}, {5, 0}}};
    SingleThrow t = resolve_single_throw(me, foe, food(10, c.hit_chance), 0, -100, s.fn());
    EXPECT_EQ(t.hit, c.hit) << c.hit_chance << " vs " << c.draw;
  }
}

TEST(SingleThrow, ProtectedHitGivesThrowerFullDamage) {
  PlayerRecord me = player(0), foe = player(1000);
  foe.protection_type = 2;
  foe.protection_strength = 200;
  Script s{{{100, 0}}};
  SingleThrow t = resolve_single_throw(me, foe, food(100, 90), 15, -100, s.fn());
  ASSERT_TRUE(t.protection);
  EXPECT_EQ(t.shield.pass_through, 85);
  EXPECT_EQ(t.shield.absorbed, 16);
  EXPECT_EQ(foe.score, 915);
  EXPECT_EQ(foe.protection_strength, 184);
  EXPECT_EQ(me.score, 100);
}

TEST(SingleThrow, MissCostsUpToHalfTheDamageAndGivesVictimOnePoint) {
  PlayerRecord me = player(100), foe = player(50);
  Script s{{{100, 95}, {100, 2}, {15, 14}}};  // miss, no police (2 is not < 2), cost 14 of 0..14
  SingleThrow t = resolve_single_throw(me, foe, food(31, 50), 0, -100, s.fn());
  EXPECT_FALSE(t.hit);
  EXPECT_FALSE(t.police);
  EXPECT_EQ(t.miss_loss, 14);
  EXPECT_EQ(me.score, 86);
  EXPECT_EQ(foe.score, 51);
}

TEST(SingleThrow, PoliceOfficerCostsOneToTwentyFive) {
  PlayerRecord me = player(100), foe = player(50);
  Script s{{{100, 99}, {100, 1}, {25, 24}, {0, 0}}};  // damage 1: random(0) is still drawn
  SingleThrow t = resolve_single_throw(me, foe, food(1, 50), 0, -100, s.fn());
  EXPECT_TRUE(t.police);
  EXPECT_EQ(t.police_loss, 25);
  EXPECT_EQ(me.score, 75);
  EXPECT_EQ(foe.score, 51);
  EXPECT_TRUE(s.draws.empty());
}

TEST(SingleThrow, PoliceBelowTheFloorStopsTheThrow) {
  PlayerRecord me = player(5), foe = player(50);
  Script s{{{100, 99}, {100, 0}, {25, 9}}};
  SingleThrow t = resolve_single_throw(me, foe, food(10, 50), 0, 0, s.fn());
  EXPECT_TRUE(t.floor_after_police);
  EXPECT_EQ(me.score, -5);
  EXPECT_EQ(foe.score, 50);  // the victim's point never comes
  EXPECT_TRUE(s.draws.empty());
}

// The officer is shown (and waits, and goes in the news) before his cost is
// taken and before the rest of the miss is drawn; then the miss goes on.
TEST(SingleThrow, PoliceOfficerIsShownBeforeHisCostAndTheRestOfTheMiss) {
  PlayerRecord me = player(100), foe = player(50);
  Script s{{{100, 99}, {100, 0}, {25, 9}, {15, 4}}};
  int seen_score = 0;
  std::size_t draws_left = 0;
  SingleThrow t = resolve_single_throw(me, foe, food(30, 50), 0, -100, s.fn(), [&](const SingleThrow& seen) {
    EXPECT_EQ(seen.police_loss, 10);
    seen_score = me.score;
    draws_left = s.draws.size();
  });
  EXPECT_EQ(seen_score, 100);  // his cost comes after the pause and the news
  EXPECT_EQ(draws_left, 1u);   // only the miss cost is still to come
  EXPECT_EQ(t.miss_loss, 4);
  EXPECT_EQ(me.score, 86);
  EXPECT_EQ(foe.score, 51);
  EXPECT_EQ(s.unexpected, 0);
  EXPECT_TRUE(s.draws.empty());
}

namespace {
Catalogues catalogue() {
  Catalogues c;
  for (int t = 1; t <= 10; ++t) c.foods[static_cast<std::size_t>(t)] = food(10 * t, 50);
  c.protections[1].name = "RAINCOAT";
  c.protections[1].absorb_percent = 50;
  return c;
}
auto never = [] { return false; };
}  // namespace

TEST(ThrowAll, CountsHitsMissesPoliceAndDamage) {
  Catalogues cat = catalogue();
  PlayerRecord me = player(0), foe = player(0);
  me.food[2] = 3;  // damage 20
  Script s{{
      {100, 0},  // hit: +20
      {100, 99},
      {100, 1},
      {25, 0},  // miss, police costing 0 (0..24 here)
      {10, 7},  // miss cost 7
      {100, 99},
      {100, 50},
      {10, 3}  // miss, cost 3
  }};
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 2, 1000, -1000, s.fn(), never);
  EXPECT_EQ(r.stop, ThrowAllStop::done);
  EXPECT_EQ(r.tally.throws, 3);
  EXPECT_EQ(r.tally.hits, 1);
  EXPECT_EQ(r.tally.police, 1);
  EXPECT_EQ(r.tally.damage_total, 22);  // a miss adds its victim's point
  EXPECT_EQ(r.tally.gained, 10);
  EXPECT_EQ(me.score, 10);
  EXPECT_EQ(foe.score, -18);
  EXPECT_EQ(me.food[2], 0);
  EXPECT_TRUE(s.draws.empty());
}

TEST(ThrowAll, EverythingGoesInTypeOrderAndSkipsEmptyTypes) {
  Catalogues cat = catalogue();
  PlayerRecord me = player(0), foe = player(0);
  me.food[3] = 1;
  me.food[7] = 1;
  me.food[5] = -2;  // a damaged count is not thrown
  Script s{{{100, 0}, {100, 0}}};
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 0, 1000, -1000, s.fn(), never);
  EXPECT_EQ(r.tally.throws, 2);
  EXPECT_EQ(r.tally.damage_total, 100);
  EXPECT_EQ(me.score, 100);
  EXPECT_EQ(me.food[5], -2);
}

TEST(ThrowAll, EmptyArsenalDrawsNothing) {
  Catalogues cat = catalogue();
  PlayerRecord me = player(0), foe = player(0);
  Script s;
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 0, 1000, -1000, s.fn(), never);
  EXPECT_EQ(r.tally.throws, 0);
  EXPECT_EQ(s.unexpected, 0);
}

TEST(ThrowAll, ProtectionUsedUpMidwayLeavesLaterHitsUnprotected) {
  Catalogues cat = catalogue();
  PlayerRecord me = player(0), foe = player(0);
  foe.protection_type = 1;  // 50 %
  foe.protection_strength = 8;
  me.food[2] = 2;  // damage 20: 10 through, 10 absorbed
  Script s{{{100, 0}, {100, 0}}};
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 2, 1000, -1000, s.fn(), never);
  // First hit: 10 through and 2 short; second hit unprotected: 20.
  EXPECT_EQ(foe.score, -32);
  EXPECT_EQ(foe.protection_type, 0);
  EXPECT_EQ(foe.protection_strength, 0);
  EXPECT_EQ(r.tally.damage_total, 32);
  EXPECT_EQ(me.score, 40);
}

TEST(ThrowAll, StopsAtOnceAboveTheWinningScore) {
  Catalogues cat = catalogue();
  PlayerRecord me = player(990), foe = player(0);
  me.food[1] = 5;  // damage 10
  Script s{{{100, 0}, {100, 0}}};
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 1, 1000, -1000, s.fn(), never);
  // 1000 is not above 1000; 1010 is.
  EXPECT_EQ(r.stop, ThrowAllStop::win);
  EXPECT_EQ(me.score, 1010);
  EXPECT_EQ(me.food[1], 3);
  EXPECT_EQ(r.tally.gained, 10);  // the winning hit is not counted
}

TEST(ThrowAll, StopsBelowTheFloor) {
  Catalogues cat = catalogue();
  PlayerRecord me = player(3), foe = player(0);
  me.food[1] = 5;
  Script s{{{100, 99}, {100, 50}, {5, 3}, {100, 99}, {100, 50}, {5, 1}}};
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 1, 1000, 0, s.fn(), never);
  // 3 - 3 = 0 is not below 0; then 0 - 1 is.
  EXPECT_EQ(r.stop, ThrowAllStop::floor);
  EXPECT_EQ(me.score, -1);
  EXPECT_EQ(r.tally.throws, 2);
}

TEST(ThrowAll, HangUpIsSeenAfterEachType) {
  Catalogues cat = catalogue();
  PlayerRecord me = player(0), foe = player(0);
  me.food[1] = 1;
  me.food[2] = 1;
  Script s{{{100, 0}}};
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 0, 1000, -1000, s.fn(), [] { return true; });
  EXPECT_EQ(r.stop, ThrowAllStop::abort);
  EXPECT_EQ(me.food[1], 0);
  EXPECT_EQ(me.food[2], 1);  // the next type is never started
}

TEST(ThrowAll, TotalsWrapAtSixteenBits) {
  Catalogues cat = catalogue();
  cat.foods[1].damage = 30000;
  PlayerRecord me = player(0), foe = player(0);
  me.food[1] = 2;
  Script s{{{100, 0}, {100, 0}}};
  ThrowAllResult r = resolve_throw_all(me, foe, cat, 1, 32767, -32768, s.fn(), never);
  EXPECT_EQ(r.tally.damage_total, 60000 - 65536);
  EXPECT_EQ(foe.score, -32768);  // the score itself stops at the bottom
}

// Every score change of a throw stops at -32768 or 32767: a victim beaten
// past the bottom must not come round as the highest score in the game.
TEST(SingleThrow, ScoresAreHeldAtTheLimits) {
  struct Case {
    const char* what;
    int me, foe, protection_points;
    std::deque<std::pair<int, int>> draws;
    int me_after, foe_after;
  } cases[] = {
      {"victim hit past the bottom", 0, -32760, 0, {{100, 0}}, 50, -32768},
      {"thrower past the top", 32760, 0, 0, {{100, 0}}, 32767, -50},
      {"protection used up past the bottom", 0, -32760, 1, {{100, 0}}, 50, -32768},
      {"police officer past the bottom", -32760, 0, 0, {{100, 99}, {100, 0}, {25, 24}, {25, 0}}, -32768, 1},
      {"a miss gives a victim at the top nothing", 0, 32767, 0, {{100, 99}, {100, 50}, {25, 3}}, -3, 32767},
  };
  for (Case& c : cases) {
    PlayerRecord me = player(c.me), foe = player(c.foe);
    if (c.protection_points) {
      foe.protection_type = 1;
      foe.protection_strength = static_cast<int16_t>(c.protection_points);
    }
    Script s{c.draws};
    resolve_single_throw(me, foe, food(50, 50), 10, -32768, s.fn());
    EXPECT_EQ(me.score, c.me_after) << c.what;
    EXPECT_EQ(foe.score, c.foe_after) << c.what;
    EXPECT_TRUE(s.draws.empty()) << c.what;
  }
}

TEST(ProtectionCatalogue, TypesOutsideTheTableAbsorbNothing) {
  Catalogues cat = catalogue();
  EXPECT_EQ(absorb_percent_of(cat, 1), 50);
  EXPECT_EQ(absorb_percent_of(cat, 0), 0);
  EXPECT_EQ(absorb_percent_of(cat, -3), 0);
  EXPECT_EQ(absorb_percent_of(cat, 4000), 0);
  EXPECT_EQ(protection_name_of(cat, 4000), "NONE");
}

TEST(FitReport, ShortLinesStayAsTheyAre) {
  EXPECT_EQ(
      fit_report({{"BOB", true}, {" threw a ", false}, {"PIE", true}, {" at you for 10 points", false}}),
      "BOB threw a PIE at you for 10 points");
}

TEST(FitReport, LongNamesAreCutAndTheNumberStays) {
  std::string alias(26, 'A');
  std::string food_name(34, 'F');
  std::string line = fit_report(
      {{alias, true}, {" threw all their ", false}, {food_name, true}, {"s at you for 12345 points", false}});
  EXPECT_EQ(line.size(), 79u);
  EXPECT_NE(line.find(" threw all their "), std::string::npos);
  EXPECT_EQ(line.substr(line.size() - 25), "s at you for 12345 points");
  // Cut from the longest name first: the food lost 15, the alias 8.
  EXPECT_EQ(line.substr(0, 18), std::string(18, 'A'));
  EXPECT_EQ(line.find(" threw"), 18u);
}

TEST(FitReport, FixedTextAloneTooLongIsCut) {
  std::string fixed(100, 'x');
  EXPECT_EQ(fit_report({{"A", true}, {fixed, false}}).size(), 79u);
}
