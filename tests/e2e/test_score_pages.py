"""pbbull's score pages as a board's cron job makes them: the real program in a
door directory, the date fixed with libfaketime, the JSON read with Python's
own parser and the HTML page's text read with its HTML parser, both checked
against PLAYER.DAT and DAILY.LOG."""

import json
import os
import unittest
from html.parser import HTMLParser

import pudbrawl_harness as h
from test_utilities import needs, player, run_tool

EVIL = "<script>alert(1)</script>"


class PageText(HTMLParser):
    """The text of a page by the element that holds it; scripts and markup
    smuggled into the text would show up as elements here."""

    def __init__(self):
        super().__init__()
        self.stack: list[str] = []
        self.cells: list[tuple[str, str]] = []  # (class of the <td>, text)
        self.items: list[str] = []
        self.tags: set[str] = set()
        self.classes: list[str] = []

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        self.stack.append(tag)
        self.classes.append(dict(attrs).get("class", ""))

    def handle_endtag(self, tag):
        if self.stack and self.stack[-1] == tag:
            self.stack.pop()
            self.classes.pop()

    def handle_data(self, data):
        if self.stack and self.stack[-1] == "td":
            self.cells.append((self.classes[-1], data))
        elif self.stack and self.stack[-1] == "li":
            self.items.append(data)


def read_page(door: h.DoorDir, name: str) -> PageText:
    page = PageText()
    page.feed(door.read(name).decode("utf-8"))
    return page


@needs("pbbull")
class PbbullScorePages(unittest.TestCase):
    def setUp(self):
        self.door = h.DoorDir()
        self.addCleanup(self.door.cleanup)
        self.door.write_players([player(a, 1, 12, 126, s) for a, s in [
            ("CAKE QUEEN", 510), (EVIL, 340), ("Tom & Jerry", -20), ("BIG BOB", 95), ("CAF\u00c9", 77)]])
        self.door.write_door_state(winner="NOBODY YET", game_won=0)
        # Two days of news; the page shows the latest.
        self.door.write("DAILY.LOG", h.dos_text([
            "DATE1797206401", "CAKE QUEEN threw a Cream Pie at BIG BOB and HIT",
            "DATE1797292801", EVIL + " threw a Pie at CAKE QUEEN and MISSED",
            "BIG BOB won $15 in the Pudbrawl Lottery"]))

    def expected_top(self) -> list[tuple[str, int]]:
        rows = sorted(((p.alias, p.score) for p in self.door.players()), key=lambda r: -r[1])
        return [r for r in rows if r[1] >= 0][:10]

    def test_html_and_json_match_the_player_file_and_the_latest_news(self):
        result = run_tool(self.door, "pbbull", "--html", "scores.html", "--json", "scores.json")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(b"Writing: scores.html  ( HTML )", result.stdout)
        expected = self.expected_top()
        self.assertEqual(len(expected), 4)

        data = json.loads(self.door.read("scores.json"))
        self.assertEqual([(e["alias"], e["score"]) for e in data["top_ten"]], expected)
        self.assertEqual([e["rank"] for e in data["top_ten"]], [1, 2, 3, 4])
        self.assertIsNone(data["winner"])
        self.assertEqual(data["news"]["date"], "2026-12-15")
        self.assertEqual(data["news"]["events"], [EVIL + " threw a Pie at CAKE QUEEN and MISSED",
                                                  "BIG BOB won $15 in the Pudbrawl Lottery"])
        self.assertEqual(data["written"], "2026-12-16T10:00:00+0000")
        self.assertNotIn(b"<", self.door.read("scores.json"))  # safe inside a page's script

        page = read_page(self.door, "scores.html")
        aliases = [text for cls, text in page.cells if cls == "alias"]
        scores = [int(text) for cls, text in page.cells if cls == "score"]
        self.assertEqual(list(zip(aliases, scores)), expected)
        self.assertEqual(page.items, data["news"]["events"])
        self.assertNotIn("script", page.tags)  # the alias stayed text
        # Self-contained: no script, no outside style sheet, font or image.
        html = self.door.read("scores.html").decode()
        for outside in ("<script", "<link", "src=", "url(", "@import"):
            self.assertNotIn(outside, html)
        self.assertEqual(os.stat(self.door.file("scores.html")).st_mode & 0o444, 0o444)

    def test_the_winner_is_marked_and_the_bulletins_come_too(self):
        self.door.write_door_state(winner="tom & jerry", game_won=1)
        result = run_tool(self.door, "pbbull", "--json=scores.json", "PUDBRAWL.CFG")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(self.door.exists("PUDBULL.ANS"))
        data = json.loads(self.door.read("scores.json"))
        self.assertEqual(data["winner"], "tom & jerry")
        winners = [(e["alias"], e["score"]) for e in data["top_ten"] if e["winner"]]
        self.assertEqual(winners, [("Tom & Jerry", -20)])  # a negative winner is still listed

    def test_a_failed_read_keeps_the_old_pages(self):
        self.door.write("scores.json", b"old")
        os.rename(self.door.file("PLAYER.DAT"), self.door.path / "saved")
        os.mkdir(self.door.path / "PLAYER.DAT")  # there, but no read succeeds
        result = run_tool(self.door, "pbbull", "--json", "scores.json")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Error reading PLAYER.DAT", result.stdout)
        self.assertEqual(self.door.read("scores.json"), b"old")

    def test_usage_errors(self):
        for args in (["--html"], ["--json", "a", "--html", "a"]):
            result = run_tool(self.door, "pbbull", *args)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn(b"pbbull: --", result.stdout)


if __name__ == "__main__":
    unittest.main()
