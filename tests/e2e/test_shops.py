"""Scripted callers in the food store, looking for money and the protection
shop: what the screens say and what PLAYER.DAT holds afterwards."""

import re
import unittest

import pudbrawl_harness as h

# The faked clock (harness default) is 16 December 2026: 126 years since 1900.
TODAY = (16, 12, 126)
YESTERDAY = (15, 12, 126)


def returning_player(**fields):
    """JOHN DOE, who last searched yesterday, with $200 and nothing else."""
    rec = dict(real_name="JOHN DOE", alias="Pie Man", money=200, score=0,
               last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2],
               plays_day=TODAY[0], plays_today=0)
    rec.update(fields)
    return rec


def food(**counts):
    """A food array from {"f3": 10, ...}."""
    out = [0] * 11
    for key, value in counts.items():
        out[int(key[1:])] = value
    return out


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class ShopsTestCase(unittest.TestCase):
    def start(self, player):
        self.door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(self.door.cleanup)
        self.door.write_players([player])
        self.caller = self.door.start()
        self.caller.login(fast=True)
        return self.caller

    def press(self, keys, expect, timeout=10.0):
        """Send keys and wait for `expect` (text or regex) in what follows; the
        text seen since the keys."""
        since = self.caller.mark()
        self.caller.send(keys)
        self.caller.wait_new({"x": expect}, since, timeout)
        return self.caller.output_since(since)

    def to_menu(self, keys):
        """Send keys that lead back to the main menu."""
        return self.press(keys, h.MAIN_MENU)

    def record(self):
        return self.door.player("JOHN DOE")

    def quit(self):
        self.assertEqual(self.caller.quit(), 0)


class LookingForMoney(ShopsTestCase):
    def test_pockets_give_twenty_once_a_day(self):
        self.start(returning_player(money=200))
        menu = self.press(b"L", "Abort your search")
        self.assertIn("On the Sidewalk", menu)
        self.assertIn("In your pockets", menu)

        # 7 leaves without spending the day.
        self.to_menu(b"7")
        self.assertEqual((self.record().last_day, self.record().money), (YESTERDAY[0], 200))

        self.press(b"L", "Abort your search")
        shown = self.press(b"6", "Press (Enter) to continue")
        self.assertIn("After much searching, you find $20!!!", shown)
        self.assertNotIn("However", shown)
        # The day is written at once; the find follows with the next write-back.
        rec = self.record()
        self.assertEqual((rec.last_day, rec.last_month, rec.last_year), TODAY)
        self.assertEqual(rec.money, 200)

        status = self.to_menu(b"\r")
        self.assertRegex(status, r"Money:\s+\$220 ")

        refused = self.press(b"L", "Press (Enter) to continue")
        self.assertIn("I'm sorry, you have already received your money for today", refused)
        self.assertNotIn("Abort your search", refused)
        self.to_menu(b"\r")
        self.quit()
        rec = self.record()
        self.assertEqual(rec.money, 220)
        self.assertEqual((rec.last_day, rec.last_month, rec.last_year), TODAY)

    def test_carrier_lost_on_the_result_keeps_day_and_find(self):
        self.start(returning_player(money=200))
        self.press(b"L", "Abort your search")
        self.press(b"6", "Press (Enter) to continue")
        self.caller.hangup()
        self.assertEqual(self.caller.wait_exit(), 1)
        rec = self.record()
        self.assertEqual((rec.last_day, rec.last_month, rec.last_year), TODAY)
        self.assertEqual(rec.money, 220)

    def test_alley_result_matches_the_record(self):
        # Whatever the draws, the screen and the record tell the same story.
        held = food(f1=5, f2=6, f5=7, f9=8)
        self.start(returning_player(money=100, food=held))
        self.press(b"L", "Abort your search")
        shown = self.press(b"3", "Press (Enter) to continue")
        found = int(re.search(r"you find \$(\d+)!!!", shown).group(1))
        self.assertTrue(20 <= found <= 69, found)
        self.to_menu(b"\r")
        self.quit()
        rec = self.record()
        expected = list(held)
        if "However, A man comes from nowhere and mugs you" in shown:
            # The three highest-numbered types held are lost, whole.
            self.assertIn("and you lost 8 Pot Roast", shown)
            self.assertIn("and you lost 7 Meat Loaf", shown)
            self.assertIn("and you lost 6 Soggy Spaghetti", shown)
            self.assertNotIn("Rotten Tomato", shown)
            expected[9] = expected[5] = expected[2] = 0
        self.assertEqual(rec.food, expected)
        self.assertEqual(rec.money, 100 + found)

    def test_alley_without_food_costs_cash(self):
        self.start(returning_player(money=100))
        self.press(b"L", "Abort your search")
        shown = self.press(b"3", "Press (Enter) to continue")
        found = int(re.search(r"you find \$(\d+)!!!", shown).group(1))
        lost = 0
        if "However, A man comes from nowhere and mugs you" in shown:
            self.assertIn("but you did not lose any items,", shown)
            lost = int(re.search(r"YOU LOST \$(\d+)!!!!", shown).group(1))
            # 0 to 99 % of the cash, the find included.
            self.assertTrue(0 <= lost <= (100 + found) * 99 // 100, (found, lost))
        self.to_menu(b"\r")
        self.quit()
        self.assertEqual(self.record().money, 100 + found - lost)


class MoneyAtTheLimit(ShopsTestCase):
    def test_pockets_hold_32767_and_the_screen_gives_what_was_added(self):
        for money, added in ((32767, 0), (32757, 10), (32747, 20)):
            with self.subTest(money=money):
                self.start(returning_player(money=money))
                self.press(b"L", "Abort your search")
                shown = self.press(b"6", "Press (Enter) to continue")
                self.assertIn(f"After much searching, you find ${added}!!!", shown)
                self.assertRegex(self.to_menu(b"\r"), r"Money:\s+\$32767 ")
                self.quit()
                self.assertEqual(self.record().money, 32767)

    def test_a_sale_offers_only_what_the_pockets_can_hold(self):
        # A full Hazmat Suit is worth $900; $32760 in the pockets leaves room for 7.
        self.start(returning_player(money=32760, protection_type=5, protection_strength=500))
        self.press(b"B", "HELP on your protection purchase")
        offer = self.press(b"S", "Do you still want to sell?")
        self.assertIn("I'll give you $7. Do you still want to sell?", offer)
        self.assertRegex(self.to_menu(b"Y"), r"Money:\s+\$32767 ")
        self.quit()
        self.assertEqual((self.record().money, self.record().protection_type), (32767, 0))


class FoodStore(ShopsTestCase):
    def test_buying_food_reaches_the_record(self):
        self.start(returning_player(money=200))
        screen = self.press(b"G", "Which item would you like to buy [Q = Quit]?")
        self.assertIn("Have $200 in cash to spend", screen)
        self.assertIn("Cream Pie", screen)
        self.press(b"3\r", "How many would you like?")
        # 10 cream pies at $4.
        again = self.press(b"10\r", "Which item would you like to buy")
        self.assertIn("Have $160 in cash to spend", again)
        self.assertRegex(self.caller.screen_text(), r"3\s+Cream Pie\s+\$4\s+10")
        # An item out of range, then a quantity written with a leading zero.
        out = self.press(b"11\r", "Press (Enter) to continue")
        self.assertIn("Number out of range.  Must be between 1 and 10.", out)
        self.press(b"\r", "Which item would you like to buy")
        self.press(b"1\r", "How many would you like?")
        err = self.press(b"0500\r", "Press (Enter) to continue")
        self.assertIn("Error on input.  Number out of range.", err)
        self.press(b"\r", "Which item would you like to buy")
        self.to_menu(b"Q\r")
        self.quit()
        rec = self.record()
        self.assertEqual(rec.money, 160)
        self.assertEqual(rec.food, food(f3=10))

    def test_the_cart_holds_500_pieces(self):
        self.start(returning_player(money=200, food=food(f1=495)))
        self.press(b"G", "Which item would you like to buy")
        self.press(b"2\r", "How many would you like?")
        full = self.press(b"6\r", "Press (Enter) to continue")
        self.assertIn("I'm sorry, but you cannot carry more than 500 pieces of food.", full)
        self.assertIn("You are already carrying 495 pieces of food!", full)
        self.press(b"\r", "Which item would you like to buy")
        self.press(b"2\r", "How many would you like?")
        # Exactly 500 leaves the store at once, without a word.
        self.to_menu(b"5\r")
        # Coming back with a full cart shows the cart message and returns.
        back = self.press(b"G", "Press (Enter) to continue")
        self.assertIn("only hold 500 pieces of food.  You have 500 pieces of food", back)
        self.to_menu(b"\r")
        self.quit()
        rec = self.record()
        self.assertEqual(rec.food, food(f1=495, f2=5))
        self.assertEqual(rec.money, 190)

    def test_no_money_no_food(self):
        self.start(returning_player(money=0))
        shown = self.press(b"G", "Press (Enter) to continue")
        self.assertIn("Sorry, you must have money to buy food", shown)
        self.to_menu(b"\r")
        self.quit()

    def test_money_a_thief_took_meanwhile_is_not_spent(self):
        self.start(returning_player(money=200))
        self.press(b"G", "Which item would you like to buy")
        self.press(b"3\r", "How many would you like?")
        # Another node's thief takes $190 while the caller decides.
        self.door.write_players([returning_player(money=10)])
        short = self.press(b"10\r", "Press (Enter) to continue")
        self.assertIn("A thief got there first!", short)
        self.assertIn("It would cost $40, and you only have $10", short)
        self.assertEqual(self.record().money, 10)
        # What is left can still be spent, and the sale is on disk at once.
        self.press(b"\r", "Which item would you like to buy")
        self.press(b"3\r", "How many would you like?")
        self.press(b"2\r", "Which item would you like to buy")
        self.assertEqual((self.record().money, self.record().food), (2, food(f3=2)))
        self.to_menu(b"Q\r")
        self.quit()
        self.assertEqual((self.record().money, self.record().food), (2, food(f3=2)))

    def test_carrier_lost_after_a_purchase_keeps_it(self):
        self.start(returning_player(money=200))
        self.press(b"G", "Which item would you like to buy")
        self.press(b"1\r", "How many would you like?")
        self.press(b"25\r", "Which item would you like to buy")
        self.caller.hangup()
        self.assertEqual(self.caller.wait_exit(), 1)
        rec = self.record()
        self.assertEqual(rec.money, 175)
        self.assertEqual(rec.food, food(f1=25))
        self.assertEqual(self.door.door_state().dropped_carriers, 1)


class ProtectionShop(ShopsTestCase):
    def offer(self, text):
        return int(re.search(r"I'll give you \$(\d+)\. Do you still want to sell\?",
                             text).group(1))

    def test_buy_then_haggle_and_sell_back(self):
        self.start(returning_player(money=200))
        shop = self.press(b"B", "HELP on your protection purchase")
        self.assertIn("You have $200 in cash to spend", shop)
        self.assertIn("Current Protection: NONE, with 0 points left", shop)
        self.assertNotIn("Sell your protection", shop)
        # Rain Slicker: 25 %, 60 points, $90.
        status = self.to_menu(b"2")
        self.assertIn("Rain Slicker [60]", status)
        rec = self.record()  # written when made
        self.assertEqual((rec.money, rec.protection_type, rec.protection_strength), (110, 2, 60))

        shop = self.press(b"B", "HELP on your protection purchase")
        self.assertIn("Current Protection: Rain Slicker, with 60 points left", shop)
        self.assertIn("Sell your protection", shop)
        # Worth $90 when full: the first offer is 60..89 %, the next 55..84 %.
        first = self.offer(self.press(b"S", "Do you still want to sell?"))
        self.assertTrue(54 <= first <= 80, first)
        self.press(b"N", "HELP on your protection purchase")
        second = self.offer(self.press(b"s", "Do you still want to sell?"))
        self.assertTrue(49 <= second <= 75, second)
        sold = self.to_menu(b"Y")
        self.assertIn(">>>>>> S O L D <<<<<<", sold)
        self.assertRegex(sold, rf"Money:\s+\${110 + second} ")
        self.quit()
        rec = self.record()
        self.assertEqual(rec.money, 110 + second)
        self.assertEqual((rec.protection_type, rec.protection_strength), (0, 0))

    def test_replacing_protection_and_what_cannot_be_afforded(self):
        self.start(returning_player(money=150, protection_type=1, protection_strength=7))
        self.press(b"B", "HELP on your protection purchase")
        warn = self.press(b"2", "to abort the purchase")
        self.assertIn("You already have some protection.", warn)
        # A keeps the old protection and redraws the shop.
        shop = self.press(b"A", "HELP on your protection purchase")
        self.assertIn("Current Protection: Paper Bib, with 7 points left", shop)
        # Garbage Can Lid costs $200: continuing finds it unaffordable.
        self.press(b"3", "to abort the purchase")
        poor = self.press(b"C", "Press (Enter) to continue")
        self.assertIn("You cannot afford that!!!", poor)
        self.to_menu(b"\r")
        # The Rain Slicker replaces the Paper Bib, its points lost.
        self.press(b"B", "HELP on your protection purchase")
        self.press(b"2", "to abort the purchase")
        status = self.to_menu(b"c")
        self.assertIn("Rain Slicker [60]", status)
        self.quit()
        rec = self.record()
        self.assertEqual((rec.money, rec.protection_type, rec.protection_strength), (60, 2, 60))

    def test_money_a_thief_took_meanwhile_does_not_buy_protection(self):
        self.start(returning_player(money=150))
        self.press(b"B", "HELP on your protection purchase")
        # Another node's thief takes $140 while the caller reads the list.
        self.door.write_players([returning_player(money=10)])
        poor = self.press(b"2", "Press (Enter) to continue")
        self.assertIn("A thief got there first!  You cannot afford that!!!", poor)
        self.to_menu(b"\r")
        self.quit()
        rec = self.record()
        self.assertEqual((rec.money, rec.protection_type, rec.protection_strength), (10, 0, 0))

    def test_carrier_lost_at_a_question_changes_nothing(self):
        self.start(returning_player(money=150, protection_type=1, protection_strength=7))
        self.press(b"B", "HELP on your protection purchase")
        self.press(b"2", "to abort the purchase")
        self.caller.hangup()
        self.assertEqual(self.caller.wait_exit(), 1)
        rec = self.record()
        self.assertEqual((rec.money, rec.protection_type, rec.protection_strength), (150, 1, 7))

    def test_help_screen(self):
        self.start(returning_player())
        self.press(b"B", "HELP on your protection purchase")
        help_text = self.press(b"h", "Press (Enter) to continue")
        self.assertIn("Percent of the total damage deflected by the protection.", help_text)
        self.assertIn("disappears.", help_text)
        self.assertEqual(self.caller.row(3)[5], "╒")
        self.press(b"\r", "HELP on your protection purchase")
        self.to_menu(b"0")
        self.quit()


if __name__ == "__main__":
    unittest.main()
