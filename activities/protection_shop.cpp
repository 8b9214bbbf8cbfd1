// protection_shop.cpp - the protection shop: the price list, buying (which
// replaces any protection held, without refund) and selling back at an offer
// the shopkeeper lowers each time the caller turns one down.
//
// Classic behaviour kept on purpose:
// - only one key is read for the type, so type 10 is bought with ":" (the
//   key whose code is 48 + 10);
// - the refusal count lasts for the whole call and is never reset by leaving
//   the shop; each offer lowers the visit's base by 5 per refusal so far, so
//   two refusals in one visit take the base from 60 to 55 and then to 45;
// - after a sale the shop is left at once, "SOLD" standing on the screen.
//
// Where this differs: a protection type with 0 points (a DEFENSE.DAT line
// without a number there) is worth nothing instead of dividing by zero, and
// a protection number the catalogue does not hold counts as one worth
// nothing, so the shopkeeper sends the caller away; an offer is never more
// than the caller's pockets can hold ($32767 in all). A purchase is checked
// against the money on disk under the lock and written at once, so money a
// thief on another node took meanwhile is never spent ("A thief got there
// first!").

#include "activities/protection_shop.h"

#include <cmath>
#include <string>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/player_file.h"
#include "game/random.h"
#include "game/shared_files.h"

float sale_value(int16_t strength, int16_t cost, int16_t points) {
  if (points == 0) return 0.0f;
  float per_point = static_cast<float>(cost) / static_cast<float>(points);
  return static_cast<float>(strength) * per_point;
}

int16_t lowered_offer_base(int16_t offer_base, int16_t refusals) {
  return wrap16(offer_base - 5 * refusals);
}

float sale_offer(int draw, int16_t offer_base, float value) {
  double fraction = (draw + offer_base) / 100.0;
  return static_cast<float>(fraction * static_cast<double>(value));
}

bool offer_worth_making(float offer) { return !(offer < 1.0f); }

int offer_dollars(float offer) {
  if (std::isnan(offer)) return 0;
  if (offer >= 2147483647.0f) return 2147483647;
  if (offer <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(offer);
}

namespace {

// "NONE" with every number 0, for a protection number the catalogue lacks.
const ProtectionType no_protection{};

// The catalogue entry of protection number `type`.
const ProtectionType& protection_entry(const Game& g, int type) {
  if (type < 0 || type > g.cat.protection_count) return no_protection;
  return g.cat.protections[static_cast<std::size_t>(type)];
}

// Wait for one of two keys (either case); answers the upper-case key.
int read_choice(Game& g, char first, char second) {
  for (;;) {
    int key = door_get_key(g.door);
    check_abort(g);
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (key == first || key == second) return key;
  }
}

// The price list and the shop's keys.
void shop_screen(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_goto(d, 2, 33);
  door_set_color(d, 11);
  door_print(d, "BUY PROTECTION");
  door_goto(d, 3, 33);
  door_set_color(d, 10);
  door_print(d, "══════════════"_cp437);
  door_newline(d);

  door_set_color(d, 10);
  door_printf(d, "                         You have $%d in cash to spend    ", g.caller.money);
  door_newline(d);

  door_set_color(d, 11);
  const ProtectionType& owned = protection_entry(g, g.caller.protection_type);
  print_centred(d, "Current Protection: " + owned.name + ", with " +
                       std::to_string(g.caller.protection_strength) + " points left");
  door_newline(d);
  door_newline(d);

  door_set_color(d, 14);
  door_print(d, "              TYPE                         PERCENT   POINTS   COST");
  door_newline(d);
  door_set_color(d, 9);
  door_print(d, "      ────────────────────────────────────────────────────────────"_cp437);
  door_newline(d);

  for (int p = 1; p <= g.cat.protection_count; ++p) {
    const ProtectionType& t = g.cat.protections[static_cast<std::size_t>(p)];
    bool dim = t.cost > g.caller.money;
    door_set_color(d, dim ? 4 : 12);
    door_printf(d, "       %2d  ", p);
    door_set_color(d, dim ? 7 : 15);
    door_printf(d, "%-30.30s   ", t.name.c_str());
    door_set_color(d, dim ? 3 : 11);
    door_printf(d, "%3d      %4d      $%-4d", t.absorb_percent, t.points, t.cost);
    door_newline(d);
  }

  door_set_color(d, 12);
  door_print(d, "        0  ");
  door_set_color(d, 15);
  door_print(d, "Abort purchase, return to main menu ");
  door_newline(d);
  if (g.caller.protection_type != 0) {
    door_set_color(d, 12);
    door_print(d, "        S  ");
    door_set_color(d, 15);
    door_print(d, "Sell your protection");
    door_newline(d);
  }
  door_set_color(d, 12);
  door_print(d, "        H  ");
  door_set_color(d, 15);
  door_print(d, "HELP on your protection purchase");
  door_newline(d);
}

// Offers to buy the caller's protection back. True when it was sold.
bool sell_protection(Game& g, int16_t& offer_base) {
  DoorSession& d = g.door;
  const ProtectionType& owned = protection_entry(g, g.caller.protection_type);
  float value = sale_value(g.caller.protection_strength, owned.cost, owned.points);
  offer_base = lowered_offer_base(offer_base, g.protection_refusals);
  float offer = sale_offer(random(g, 30), offer_base, value);

  if (!offer_worth_making(offer)) {
    door_set_color(d, 10);
    door_goto(d, 18, 27);
    door_print(d, "Go away kid, you bother me");
    door_goto(d, 19, 9);
    door_print(d, "Your going to have to pay me to take that junk off your hands");
    press_any_key(g);
    return false;
  }

  // The offer is what the caller's pockets can still hold: money stops at
  // $32767 as everywhere else in the game.
  const int dollars = add16(g.caller.money, offer_dollars(offer)) - g.caller.money;
  door_goto(d, 18, 21);
  door_set_color(d, 11);
  door_print(d, "So you want to sell your protection...");
  door_newline(d);
  door_set_color(d, 14);
  print_centred(d, "You have a " + owned.name + " with " +
                       std::to_string(g.caller.protection_strength) + " points left");
  door_goto(d, 21, 17);
  door_set_color(d, 10);
  door_printf(d, "I'll give you $%d. Do you still want to sell?", dollars);

  if (read_choice(g, 'Y', 'N') == 'N') {
    g.protection_refusals = wrap16(g.protection_refusals + 1);
    return false;
  }
  door_goto(d, 22, 29);
  door_set_color(d, 12);
  door_print(d, ">>>>>> S O L D <<<<<<");
  g.caller.money = add16(g.caller.money, dollars);
  g.caller.protection_type = 0;
  g.caller.protection_strength = 0;
  g.protection_refusals = 0;
  return true;
}

// What a purchase attempt leads to.
enum class Purchase { redraw, leave };

// Buys protection number p, after the warning when one is held already.
Purchase buy_protection(Game& g, int p) {
  DoorSession& d = g.door;
  if (g.caller.protection_type != 0) {
    door_newline(d);
    door_set_color(d, 11);
    door_print(d, "      You already have some protection.  If you buy new protection before");
    door_newline(d);
    door_print(d, "  you sell your current protection, your current protection will disappear.");
    door_newline(d);
    door_set_color(d, 10);
    door_print(d, "          Press ");
    door_set_color(d, 14);
    door_print(d, "C ");
    door_set_color(d, 10);
    door_print(d, "to continue the purchase, ");
    door_set_color(d, 14);
    door_print(d, "A ");
    door_set_color(d, 10);
    door_print(d, "to abort the purchase");
    if (read_choice(g, 'A', 'C') == 'A') return Purchase::redraw;
  }

  const ProtectionType& t = g.cat.protections[static_cast<std::size_t>(p)];
  // The purchase is checked against the money on disk now and written at
  // once, under the lock: what a thief on another node took meanwhile is
  // never spent again.
  const int16_t shown = g.caller.money;
  bool bought = false;
  if (!(t.cost > g.caller.money)) {
    Transaction tx(g, "PLAYER.DAT");
    refresh_caller_record(g);
    if (!(t.cost > g.caller.money)) {
      // The old protection, if any, is gone without refund.
      g.caller.money = wrap16(g.caller.money - t.cost);
      g.caller.protection_type = wrap16(p);
      g.caller.protection_strength = t.points;
      save_caller_record(g);
      bought = true;
    }
  }
  if (!bought) {
    door_set_color(d, 12);
    door_newline(d);
    if (g.caller.money < shown)
      door_print(d, "              A thief got there first!  You cannot afford that!!!");
    else
      door_print(d, "                           You cannot afford that!!!");
    press_any_key(g);
  }
  return Purchase::leave;
}

}  // namespace

void protection_help(Game& g) {
  struct HelpRow {
    const char* label;   // nullptr for a row without one
    const char* equals;
    const char* text;
  };
  static const HelpRow rows[] = {
      {"TYPE ", "=    ", "Type of Protection                                        "},
      {"PERCENT ", "= ", "Percent of the total damage deflected by the protection.  "},
      {nullptr, nullptr, "i.e.:  If the damage is 100, and your protection has a    "},
      {nullptr, nullptr, "       PERCENT of 25, then your would only receive 75     "},
      {nullptr, nullptr, "       points of damage, not 100.                         "},
      {"POINTS ", "=  ", "Total number of points that the protection can deflect    "},
      {nullptr, nullptr, "before becoming useless.                                  "},
      {nullptr, nullptr, "i.e.:  If the damage is 100, and you deflect 25% as in    "},
      {nullptr, nullptr, "       the above example, then the protection would       "},
      {nullptr, nullptr, "       absorb 25 points.  POINTS is the total number      "},
      {nullptr, nullptr, "       of points that can be absorbed (or deflected)      "},
      {nullptr, nullptr, "       before your protection becomes useless and         "},
      {nullptr, nullptr, "       disappears.                                        "},
  };
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "     ╒═════════════════════════════════════════════════════════════════════╕"_cp437);
  door_newline(d);
  for (const HelpRow& row : rows) {
    door_set_color(d, 14);
    if (row.label) {
      door_print(d, "     │ "_cp437);
      door_set_color(d, 10);
      door_print(d, row.label);
      door_set_color(d, 3);
      door_print(d, row.equals);
    } else {
      door_print(d, "     │           "_cp437);
    }
    door_set_color(d, 11);
    door_print(d, row.text);
    door_set_color(d, 14);
    door_print(d, "│"_cp437);
    door_newline(d);
  }
  door_print(d, "     ╘═════════════════════════════════════════════════════════════════════╛"_cp437);
  press_any_key(g);
}

void protection_shop(Game& g) {
  int16_t offer_base = offer_base_start;
  while (!g.door.door_abort) {
    shop_screen(g);
    for (bool redraw = false; !redraw;) {
      int key = door_get_key(g.door);
      check_abort(g);
      if (key == '0') return;
      if (key == 'H' || key == 'h') {
        protection_help(g);
        redraw = true;
      } else if ((key == 'S' || key == 's') && g.caller.protection_type != 0) {
        if (sell_protection(g, offer_base)) return;
        redraw = true;
      } else if (key - 48 >= 1 && key - 48 <= g.cat.protection_count) {
        if (buy_protection(g, key - 48) == Purchase::leave) return;
        redraw = true;
      }
    }
  }
  check_abort(g);
}
