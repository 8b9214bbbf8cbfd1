// stealing_rules.cpp - the chances and penalties of a theft.
//
// Classic behaviour kept on purpose: the chances go through single
// precision step by step, so taking all of the victim's money with a score
// from -9 to 9 still succeeds once in 101 draws, and one piece of a hundred
// always succeeds for a score of -240 or more.
// Where this differs from the classic door: a penalty larger than the score
// can bear holds the score at -32768 instead of wrapping it round to a high
// score, and a theft never takes an amount past 32767 or below nothing.
#include <algorithm>
#include <string>

#include "activities/stealing.h"

namespace {
constexpr int amount_limit = 32767;
}  // namespace

bool steal_event(int c, bool spy, const DrawFn& draw) {
  if (spy) c += 10;
  return draw(101) <= c;
}

int food_chance(int s, int n, int16_t score) {
  if (n <= 0) return 0;
  const float share = static_cast<float>(s) / static_cast<float>(n);
  const float percent = share * 100.0f;
  const float d = 100.0f - percent;
  const float e = static_cast<float>(score) / 10.0f;
  // The two additions are exact in double precision; the sum is rounded once.
  const float c = static_cast<float>(static_cast<double>(d) + 25.0 + static_cast<double>(e));
  return static_cast<int>(c);
}

int money_chance(int a, int m, int16_t score) {
  if (m <= 0) return 0;
  const float share = static_cast<float>(a) / static_cast<float>(m);
  const float percent = share * 100.0f;
  const float d = 100.0f - percent;
  const float e = static_cast<float>(score) / 10.0f;
  const float c = d + e;
  return static_cast<int>(c);
}

int all_food_chance(int16_t score) { return score / 10; }

int food_amount(int n, const DrawFn& draw, const std::function<bool()>& abort) {
  if (n <= 0) return 0;
  for (;;) {
    const int s = draw(n + 1);
    if (abort()) return 0;
    if (s != 0) return s;
  }
}

int food_failure_loss(int16_t score, const DrawFn& draw) { return score > 0 ? score / 2 : draw(25) + 1; }

int all_food_failure_loss(int16_t score, const DrawFn& draw) {
  return score > 0 ? draw(score / 2 + 1) : draw(101);
}

int money_failure_loss(int amount) { return 2 * amount; }

int16_t score_after_loss(int16_t score, int loss) {
  return add16(score, -loss);
}

bool amount_text_valid(std::string_view text, int16_t victim_money) {
  if (text.empty()) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return text.size() <= std::to_string(victim_money).size();
}

int take_amount(int16_t& victim, int16_t& thief, int wanted) {
  const int room = std::max(amount_limit - thief, 0);
  const int taken = std::clamp(wanted, 0, std::min<int>(std::max<int16_t>(victim, 0), room));
  victim = static_cast<int16_t>(victim - taken);
  thief = static_cast<int16_t>(thief + taken);
  return taken;
}
