// combat_rules.cpp - the arithmetic of a throw, free of the screen: hit or
// miss, what protection passes and absorbs, police officers and the cost of
// a miss, for a single throw and for throw-all.
//
// Classic behaviour kept on purpose:
// - the protection split is worked out in single precision, so a hit can
//   cost the victim and the protection one point more than its damage;
// - a miss gives the victim one point, and throw-all counts that point in
//   its damage total;
// - a police officer costs 1 to 25 points on a single throw but 0 to 24 in
//   throw-all;
// - points and the throw-all totals are 16-bit numbers and wrap.
//
// Where this differs: a score is held at -32768 or 32767 instead of wrapping
// round, so a victim beaten past the bottom stays there (and is reset at the
// next login) rather than turning into a winner.
#include <cmath>

#include "activities/combat.h"

ProtectionSplit protection_split(int damage, int absorb_percent) {
  // Each quotient and each product is rounded to single precision on its
  // own; the volatile stores keep the compiler from widening or fusing them.
  volatile float f = static_cast<float>((100 - absorb_percent) / 100.0);
  volatile float pass = static_cast<float>(damage) * f;
  volatile float g = static_cast<float>(absorb_percent / 100.0);
  volatile float taken = static_cast<float>(damage) * g;
  ProtectionSplit s;
  s.pass_through = static_cast<int>(std::floor(pass));
  s.absorbed = static_cast<int>(std::ceil(taken));
  return s;
}

ProtectedHit apply_protected_hit(PlayerRecord& victim, int damage, int absorb_percent) {
  ProtectedHit h;
  ProtectionSplit s = protection_split(damage, absorb_percent);
  h.pass_through = s.pass_through;
  h.absorbed = s.absorbed;
  victim.score = add16(victim.score, -s.pass_through);
  victim.protection_strength = wrap16(victim.protection_strength - s.absorbed);
  if (victim.protection_strength < 0) {
    h.shortfall = -static_cast<int>(victim.protection_strength);
    h.used_up = true;
    victim.score = add16(victim.score, -h.shortfall);
    victim.protection_strength = 0;
    victim.protection_type = 0;
  }
  return h;
}

int absorb_percent_of(const Catalogues& cat, int protection_type) {
  if (protection_type < 1 || protection_type >= static_cast<int>(cat.protections.size())) return 0;
  return cat.protections[static_cast<std::size_t>(protection_type)].absorb_percent;
}

std::string protection_name_of(const Catalogues& cat, int protection_type) {
  if (protection_type < 0 || protection_type >= static_cast<int>(cat.protections.size())) return "NONE";
  return cat.protections[static_cast<std::size_t>(protection_type)].name;
}

SingleThrow resolve_single_throw(PlayerRecord& thrower, PlayerRecord& victim, const FoodItem& food,
                                 int absorb_percent, int16_t floor_score, const DrawFn& draw,
                                 const std::function<void(const SingleThrow&)>& after_police) {
  SingleThrow t;
  int r = draw(100);
  t.hit = food.hit_chance > r;
  if (t.hit) {
    if (victim.protection_type != 0) {
      t.protection = true;
      t.shield = apply_protected_hit(victim, food.damage, absorb_percent);
    } else {
      victim.score = add16(victim.score, -food.damage);
    }
    // The thrower gains the full damage, whatever the protection took.
    thrower.score = add16(thrower.score, food.damage);
    return t;
  }
  if (draw(100) < 2) {
    t.police = true;
    t.police_loss = draw(25) + 1;
    // The officer is shown, waited for and put in the news before his cost
    // is taken: a call that ends at that pause has lost nothing to him.
    if (after_police) after_police(t);
    thrower.score = add16(thrower.score, -t.police_loss);
    if (thrower.score < floor_score) {
      t.floor_after_police = true;
      return t;
    }
  }
  victim.score = add16(victim.score, 1);
  t.miss_loss = draw(food.damage / 2);
  thrower.score = add16(thrower.score, -t.miss_loss);
  return t;
}

ThrowAllResult resolve_throw_all(PlayerRecord& thrower, PlayerRecord& victim, const Catalogues& cat, int type,
                                 int16_t win_score, int16_t floor_score, const DrawFn& draw,
                                 const std::function<bool()>& abort_after_type) {
  ThrowAllResult res;
  ThrowAllTally& n = res.tally;
  int first = type == 0 ? 1 : type;
  int last = type == 0 ? 10 : type;
  if (first < 1 || last > 10) return res;
  auto add = [](int& total, int v) { total = wrap16(total + v); };
  for (int t = first; t <= last; ++t) {
    const FoodItem& food = cat.foods[static_cast<std::size_t>(t)];
    while (thrower.food[static_cast<std::size_t>(t)] > 0) {
      add(n.throws, 1);
      thrower.food[static_cast<std::size_t>(t)] = wrap16(thrower.food[static_cast<std::size_t>(t)] - 1);
      int r = draw(100);
      if (food.hit_chance > r) {
        add(n.hits, 1);
        if (victim.protection_type != 0) {
          ProtectedHit h =
              apply_protected_hit(victim, food.damage, absorb_percent_of(cat, victim.protection_type));
          add(n.damage_total, h.pass_through);
          add(n.damage_total, h.shortfall);
        } else {
          victim.score = add16(victim.score, -food.damage);
          add(n.damage_total, food.damage);
        }
        thrower.score = add16(thrower.score, food.damage);
        if (thrower.score > win_score) {
          res.stop = ThrowAllStop::win;
          return res;
        }
        add(n.gained, food.damage);
      } else {
        if (draw(100) < 2) {
          add(n.police, 1);
          int loss = draw(25);
          thrower.score = add16(thrower.score, -loss);
          if (thrower.score < floor_score) {
            res.stop = ThrowAllStop::floor;
            return res;
          }
          add(n.gained, -loss);
        }
        victim.score = add16(victim.score, 1);
        add(n.damage_total, 1);
        int loss = draw(food.damage / 2);
        thrower.score = add16(thrower.score, -loss);
        if (thrower.score < floor_score) {
          res.stop = ThrowAllStop::floor;
          return res;
        }
        add(n.gained, -loss);
      }
    }
    if (abort_after_type && abort_after_type()) {
      res.stop = ThrowAllStop::abort;
      return res;
    }
  }
  return res;
}

std::string fit_report(const std::vector<ReportPart>& parts, std::size_t limit) {
  std::vector<std::string> texts;
  std::size_t total = 0;
  for (const ReportPart& p : parts) {
    texts.push_back(p.text);
    total += p.text.size();
  }
  while (total > limit) {
    // The longest shortenable part loses its last character.
    std::size_t best = texts.size();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!parts[i].shortenable || texts[i].size() <= 1) continue;
      if (best == texts.size() || texts[i].size() > texts[best].size()) best = i;
    }
    if (best == texts.size()) break;
    texts[best].pop_back();
    --total;
  }
  std::string line;
  for (const std::string& t : texts) line += t;
  if (line.size() > limit) line.resize(limit);
  return line;
}
