// food_store.cpp - the food store: a price list of the ten foods and a loop
// that sells any quantity the caller can pay for, within a shopping cart of
// 500 pieces in all.
//
// Classic behaviour kept on purpose:
// - the item number and the quantity are read with atol, so "3AB" buys
//   item 3 and a quantity followed by letters counts as its digits, as long
//   as the whole entry is at most three characters ("0500" is refused);
// - buying up to exactly 500 pieces, or spending the last dollar, leaves the
//   store at once without a word.
// Where it differs: each sale is checked against the caller's money as it is
// on disk at that moment and written at once (one record, under the lock),
// so money another node took meanwhile is never spent twice.

#include "activities/food_store.h"

#include <string>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/player_file.h"
#include "game/shared_files.h"

int16_t carried_total(const std::array<int16_t, 11>& food) {
  int sum = 0;
  for (int i = 1; i <= 10; ++i) sum += food[i];
  return wrap16(sum);
}

QuantityCheck check_quantity(long q, std::size_t typed_length, int total) {
  if (q < 1 || typed_length > 3) return QuantityCheck::bad_input;
  if (q > cart_limit) return QuantityCheck::over_cart;
  if (static_cast<long>(total) + q > cart_limit) return QuantityCheck::over_carry;
  return QuantityCheck::ok;
}

long purchase_cost(long q, int16_t cost) {
  // q is at most 500 here, so the product always fits in 32 bits.
  return q * static_cast<long>(cost);
}

bool can_afford(int16_t money, long price) { return !(static_cast<long>(money) < price); }

long text_to_long(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A 32-bit long as the game always had; saturate rather than overflow.
  constexpr long long limit = 2147483647LL;
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > limit + 1) v = limit + 1;
  }
  if (negative) v = -v;
  if (v > limit) v = limit;
  return static_cast<long>(v);
}

// Read a line; an empty line ended with plain Enter is read again, one ended
// by an extended key goes on as an empty answer.
static std::string read_answer(Game& g) {
  for (;;) {
    door_input_line(g.door);
    check_abort(g);
    std::string_view text = door_input_text(g.door);
    if (!text.empty() || g.door.scan_code != 0) return std::string(text);
  }
}

void store_screen(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "              ╥──╖ ╓──╖ ╓──╖ ─╥──╖      ╓──╖ ╓─╥─╖ ╓──╖ ╥──╖ ╥──╖"_cp437);
  door_newline(d);
  door_print(d, "              ╟─   ║  ║ ║  ║  ║  ║      ╙──╖   ║   ║  ║ ╟─╥╜ ╟─"_cp437);
  door_newline(d);
  door_print(d, "              ╨    ╙──╜ ╙──╜ ─╨──╜      ╙──╜   ╨   ╙──╜ ╨ ╨─ ╨──╜"_cp437);
  door_newline(d);
  door_newline(d);

  door_set_color(d, 10);
  door_printf(d, "                         Have $%d in cash to spend", g.caller.money);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "                 ITEM               COST      HOW MANY YOU HAVE");
  door_newline(d);
  door_set_color(d, 2);
  door_print(d, "                 ──────────────────────────────────────────────"_cp437);
  door_newline(d);

  for (int i = 1; i <= 10; ++i) {
    const FoodItem& item = g.cat.foods[i];
    bool dim = item.cost > g.caller.money;
    door_set_color(d, dim ? 4 : 12);
    door_printf(d, "           %2d", i);
    door_set_color(d, dim ? 7 : 15);
    door_printf(d, "     %-15.15s", item.name.c_str());
    door_set_color(d, dim ? 2 : 10);
    door_printf(d, "    $%-3d", item.cost);
    door_set_color(d, dim ? 3 : 11);
    door_printf(d, "           %-3d", g.caller.food[i]);
    door_newline(d);
    check_abort(g);
  }
}

// The shopping-cart refusal on entry, when the cart is already full.
static void cart_full(Game& g, int total) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "                 I'm sorry, but the shopping carts around here");
  door_newline(d);
  door_printf(d, "           only hold 500 pieces of food.  You have %d pieces of food", total);
  press_any_key(g);
}

void food_store(Game& g) {
  DoorSession& d = g.door;
  while (!d.door_abort) {
    int total = carried_total(g.caller.food);
    if (total >= cart_limit) {
      cart_full(g, total);
      return;
    }

    store_screen(g);
    door_newline(d);

    if (g.caller.money == 0) {
      door_set_color(d, 14);
      door_print(d, "                     Sorry, you must have money to buy food");
      press_any_key(g);
      return;
    }

    door_set_color(d, 10);
    door_print(d, "               Which item would you like to buy [Q = Quit]? ");
    door_set_color(d, 15);
    std::string answer = read_answer(g);
    if (!answer.empty() && (answer[0] == 'Q' || answer[0] == 'q')) return;

    long item = text_to_long(answer);
    if (item < 1 || item > 10) {
      door_newline(d);
      door_set_color(d, 12);
      door_print(d, "                Number out of range.  Must be between 1 and 10.");
      door_newline(d);
      press_any_key(g);
      continue;
    }

    door_newline(d);
    door_set_color(d, 14);
    door_print(d, "                How many would you like? ");
    std::string typed = read_answer(g);
    long q = text_to_long(typed);
    switch (check_quantity(q, typed.size(), total)) {
      case QuantityCheck::bad_input:
        door_newline(d);
        door_set_color(d, 12);
        door_print(d, "                     Error on input.  Number out of range.");
        door_newline(d);
        press_any_key(g);
        continue;
      case QuantityCheck::over_cart:
        door_newline(d);
        door_set_color(d, 13);
        door_print(d, "                 I'm sorry, but the shopping carts around here");
        door_newline(d);
        door_print(d, "                         only hold 500 pieces of food.");
        door_newline(d);
        press_any_key(g);
        continue;
      case QuantityCheck::over_carry:
        door_newline(d);
        door_set_color(d, 13);
        door_print(d, "         I'm sorry, but you cannot carry more than 500 pieces of food.");
        door_newline(d);
        door_printf(d, "                  You are already carrying %d pieces of food!", total);
        door_newline(d);
        press_any_key(g);
        continue;
      case QuantityCheck::ok:
        break;
    }

    long price = purchase_cost(q, g.cat.foods[item].cost);
    // The sale is checked against the money on disk now and written at
    // once, under the lock: what a thief on another node took meanwhile is
    // never spent again.
    const int16_t shown = g.caller.money;
    bool sold = false;
    {
      Transaction tx(g, "PLAYER.DAT");
      refresh_caller_record(g);
      if (can_afford(g.caller.money, price)) {
        g.caller.money = wrap16(static_cast<int>(g.caller.money - price));
        g.caller.food[item] = wrap16(g.caller.food[item] + static_cast<int>(q));
        save_caller_record(g);
        sold = true;
      }
    }
    if (!sold) {
      door_newline(d);
      if (g.caller.money < shown) {
        door_set_color(d, 13);
        door_print(d, "                  A thief got there first!  Your money was taken.");
        door_newline(d);
      }
      door_set_color(d, 12);
      door_printf(d, "     You cannot afford that.  It would cost $%ld, and you only have $%d", price,
                  g.caller.money);
      door_newline(d);
      press_any_key(g);
    } else {
      total += static_cast<int>(q);
    }

    // A lost carrier here still keeps the purchase: return_to_bbs writes
    // the caller's record back.
    check_abort(g);
    if (g.caller.money == 0 || total >= cart_limit) return;
  }
  check_abort(g);
}
