// Record layouts pinned byte by byte: expected bytes are written by offset
// from the layout tables, never by the encoder under test.
#include <gtest/gtest.h>

#include <cstring>

#include "game/data/records.h"

namespace {

// Writes v little-endian, low byte first: -250 is 0xFF06, so it is written as bytes 0x06 then
// 0xFF.
void put16(std::string& b, std::size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Copies the text without its NUL; the buffers start zero-filled, so a NUL already follows. The
// text must fit before the buffer's end.
void put_text(std::string& b, std::size_t at, const char* text) { std::memcpy(&b[at], text, std::strlen(text)); }

// A PLAYER.DAT record as an old-generation file might hold it.
std::string player_bytes() {
  // Each player record is 112 bytes, zero-filled so that every unset byte is 0.
  std::string b(112, '\0');
  put_text(b, 0, "JOHN SMITH");
  // "JOHN SMITH" ends with the NUL at 10, so byte 20 lies past the name's end inside its field.
  b[20] = 'x';  // garbage after the NUL must survive a round trip
  put_text(b, 26, "Pie Thrower");
  put16(b, 56, 14);
  put16(b, 58, 3);
  put16(b, 60, 124);
  put16(b, 62, -250);
  // food[i] sits at 64 + 2i, so types 1 to 10 take 66 to 85. food[0] at 64 stays 0 and type 10
  // holds 30.
  for (int i = 1; i <= 10; ++i) put16(b, 64 + 2 * i, i * 3);
  put16(b, 86, 32000);
  put16(b, 88, 2);
  put16(b, 90, 17);
  put16(b, 92, 3014);
  put16(b, 94, 5);
  // spy, plays_today and plays_day take 96, 98 and 100. The five reserved words fill 102 to 111
  // with 0xFFFF.
  put16(b, 96, -1);
  put16(b, 98, -1);
  put16(b, 100, -1);
  for (int i = 0; i < 5; ++i) put16(b, 102 + 2 * i, -1);
  return b;
}

}  // namespace

TEST(PlayerRecordCodec, DecodesEveryFieldAtItsOffset) {
  PlayerRecord r = decode_player(player_bytes());
  EXPECT_EQ(text_of(r.real_name), "JOHN SMITH");
  EXPECT_EQ(text_of(r.alias), "Pie Thrower");
  EXPECT_EQ(r.last_day, 14);
  EXPECT_EQ(r.last_month, 3);
  EXPECT_EQ(r.last_year, 124);
  EXPECT_EQ(r.score, -250);
  EXPECT_EQ(r.food[0], 0);
  EXPECT_EQ(r.food[1], 3);
  EXPECT_EQ(r.food[10], 30);
  EXPECT_EQ(r.money, 32000);
  EXPECT_EQ(r.protection_type, 2);
  EXPECT_EQ(r.protection_strength, 17);
  EXPECT_EQ(r.lottery_day, 3014);
  EXPECT_EQ(r.lottery_tickets, 5);
  EXPECT_EQ(r.spy, -1);
  EXPECT_EQ(r.plays_today, -1);
  EXPECT_EQ(r.plays_day, -1);
  EXPECT_EQ(r.reserved[4], -1);
}

// The round trip is byte-exact, so text fields keep every byte of their width, garbage after the
// NUL included, rather than being rebuilt from the string.
TEST(PlayerRecordCodec, RoundTripIsByteExact) {
  std::string in = player_bytes();
  std::string out;
  encode_player(decode_player(in), out);
  EXPECT_EQ(out, in);
}

// A default PlayerRecord writes its reserved words as -1, which is all 0xFF bytes.
TEST(PlayerRecordCodec, NewRecordCarriesTheReservedMinusOnes) {
  std::string out;
  encode_player(PlayerRecord{}, out);
  ASSERT_EQ(out.size(), 112u);
  for (std::size_t at = 102; at < 112; ++at) EXPECT_EQ(static_cast<unsigned char>(out[at]), 0xFF) << at;
}

TEST(PlayerFile, TruncatedTrailingRecordIsIgnored) {
  // Two whole records (224 bytes) plus 40 bytes that do not make a record. The tail is skipped on
  // decode, and player_file_tail reports its length. 111 bytes give no record at all.
  std::string file = player_bytes() + player_bytes() + std::string(40, 'z');
  auto players = decode_players(file);
  EXPECT_EQ(players.size(), 2u);
  EXPECT_EQ(player_file_tail(file), 40u);
  EXPECT_EQ(encode_players(players), file.substr(0, 224));
  EXPECT_TRUE(decode_players("").empty());
  EXPECT_TRUE(decode_players(std::string(111, 'a')).empty());
}

TEST(DoorStateCodec, RoundTripIsByteExactAt194Bytes) {
  // 194 bytes: five words at 0 to 9, texts starting at 10, 38, 64, 94, 122 and 150, the two words
  // at 90 and 92 between them, and words from 176 to 192, the last four -1.
  std::string b(194, '\0');
  put16(b, 0, 7);
  put16(b, 2, 1);
  put16(b, 4, 2);
  put16(b, 6, 3);
  put16(b, 8, 4);
  put_text(b, 10, "Sat Jun  1 12:00:00 2024\n");
  put_text(b, 38, "JANE DOE");
  put_text(b, 64, "NOBODY YET");
  put16(b, 90, 450);
  put16(b, 92, 9);
  put_text(b, 94, "Fri May 31 08:00:00 2024");
  put_text(b, 122, "NEVER");
  put_text(b, 150, "Custard King");
  put16(b, 176, 1);
  put16(b, 178, 6);
  put16(b, 180, 1);
  put16(b, 182, 124);
  put16(b, 184, 1234);
  for (int i = 0; i < 4; ++i) put16(b, 186 + 2 * i, -1);

  DoorState s = decode_door_state(b);
  EXPECT_EQ(s.total_uses, 7);
  EXPECT_EQ(s.time_expired, 4);
  EXPECT_EQ(text_of(s.last_used), "Sat Jun  1 12:00:00 2024\n");
  EXPECT_EQ(text_of(s.last_user), "JANE DOE");
  EXPECT_EQ(s.last_lotto_prize, 450);
  EXPECT_EQ(s.lotto_winners, 9);
  EXPECT_EQ(text_of(s.winner), "Custard King");
  EXPECT_EQ(s.game_won, 1);
  EXPECT_EQ(s.log_month, 6);
  EXPECT_EQ(s.log_day, 1);
  EXPECT_EQ(s.log_year, 124);
  EXPECT_EQ(s.jackpot, 1234);
  std::string out;
  encode_door_state(s, out);
  EXPECT_EQ(out, b);
}

TEST(BankAccountCodec, PackedWordsAtOddOffsets) {
  // The bank record is 97 bytes, and its words from 65 on sit at odd offsets, packed with no
  // padding. food[i] is at 28 + 2i and the account number at 50.
  std::string b(97, '\0');
  put_text(b, 0, "JOHN SMITH");
  put16(b, 26, 900);
  for (int i = 1; i <= 10; ++i) put16(b, 28 + 2 * i, 100 + i);
  put_text(b, 50, "12345");
  put16(b, 65, 24);
  put16(b, 67, 500);
  put16(b, 69, 28);
  put16(b, 71, 2);
  put16(b, 73, 124);
  put16(b, 75, -75);
  BankAccount a = decode_bank_account(b);
  EXPECT_EQ(text_of(a.owner_name), "JOHN SMITH");
  EXPECT_EQ(a.cash, 900);
  EXPECT_EQ(a.food[0], 0);
  EXPECT_EQ(a.food[10], 110);
  EXPECT_EQ(text_of(a.account_number), "12345");
  EXPECT_EQ(a.interest_visits, 24);
  EXPECT_EQ(a.loan_owed, 500);
  EXPECT_EQ(a.loan_due_day, 28);
  EXPECT_EQ(a.loan_due_month, 2);
  EXPECT_EQ(a.loan_due_year, 124);
  EXPECT_EQ(a.loan_interest, -75);
  std::string out;
  encode_bank_account(a, out);
  EXPECT_EQ(out, b);
  // Two whole 97-byte records decode; the trailing "xx" is ignored.
  EXPECT_EQ(decode_bank_accounts(b + b + "xx").size(), 2u);
}

TEST(BattleRecordCodec, RecipientThenTextAt26) {
  // A battle record is 106 bytes: the recipient's text from 0 and the message from 26.
  std::string b(106, '\0');
  put_text(b, 0, "JOHN SMITH");
  put_text(b, 26, "-->Your armour absorbed 12 points");
  BattleRecord r = decode_battle(b);
  EXPECT_EQ(text_of(r.recipient), "JOHN SMITH");
  EXPECT_EQ(text_of(r.text), "-->Your armour absorbed 12 points");
  std::string out;
  encode_battle(r, out);
  EXPECT_EQ(out, b);
  EXPECT_EQ(encode_battles(decode_battles(b + b)), b + b);
}

TEST(SetText, CutsAndTerminates) {
  // A 5-byte field keeps 4 characters and a NUL, so "ABCDEFG" is stored as "ABCD".
  TextField<5> f{};
  set_text(f, "ABCDEFG");
  EXPECT_EQ(text_of(f), "ABCD");
  EXPECT_EQ(f[4], '\0');
}

// Two nodes load the same player; each changes it; both write back.
TEST(MergePlayer, TwoNodesLoseNoPointDollarOrPiece) {
  PlayerRecord disk = decode_player(player_bytes());
  disk.spy = 0;
  PlayerRecord base_a = disk, work_a = disk;  // node A: the player himself
  PlayerRecord base_b = disk, work_b = disk;  // node B: an opponent hitting him

  work_a.money = static_cast<int16_t>(work_a.money - 500);  // buys food
  work_a.food[3] = static_cast<int16_t>(work_a.food[3] + 20);
  work_a.spy = 1;                                           // hires a spy
  work_b.score = static_cast<int16_t>(work_b.score - 40);   // is hit twice
  work_b.food[3] = static_cast<int16_t>(work_b.food[3] - 2);  // has food stolen
  work_b.money = static_cast<int16_t>(work_b.money - 100);
  work_b.protection_strength = 5;                           // armour worn down

  // merge_player(disk, base, work) applies this node's change from base to work onto what disk
  // holds now. Merging A, then B onto A's result, gives money 32000 - 500 - 100 = 31400 and
  // food[3] 9 + 20 - 2 = 27. spy comes only from A and armour strength only from B.
  PlayerRecord after_a = merge_player(disk, base_a, work_a);
  PlayerRecord after_b = merge_player(after_a, base_b, work_b);
  EXPECT_EQ(after_b.money, disk.money - 600);
  EXPECT_EQ(after_b.food[3], disk.food[3] + 18);
  EXPECT_EQ(after_b.score, disk.score - 40);
  EXPECT_EQ(after_b.spy, 1);
  EXPECT_EQ(after_b.protection_strength, 5);
  EXPECT_EQ(text_of(after_b.alias), "Pie Thrower");

  // A field this call did not change keeps the other node's value.
  PlayerRecord other = disk;
  other.protection_type = 4;
  // protection_type is the same in base_a and work_a, so the other node's 4 stands.
  EXPECT_EQ(merge_player(other, base_a, work_a).protection_type, 4);
}

// The victim's protection as two nodes change it: (type, points) loaded by
// both, what the other node wrote meanwhile, what this node holds, and what
// the merge must leave, score included.
TEST(MergePlayer, ProtectionMergesByWhatHappenedToIt) {
  // The first case: the other node wore 20 (50 to 30) and this node wore 10, so 20 points are left
  // and the score falls by both, 100 - 20 - 10 = 70. The second case: 40 + 30 = 70 of wear against
  // 50 points, so the protection is gone and the 20 over comes off a score of 100 - 40 - 30 = 30,
  // leaving 10. When the owner bought a new type on disk, this node's wear of the old one is
  // dropped but its score loss is kept.
  struct Side {
    int type, points, score;
  };
  struct Case {
    const char* what;
    Side loaded, disk, here, merged;
  } cases[] = {
      {"two attackers both wear it down", {2, 50, 100}, {2, 30, 80}, {2, 40, 90}, {2, 20, 70}},
      {"together they wear it out: the rest hits the score",
       {2, 50, 100},
       {2, 10, 60},
       {2, 20, 70},
       {0, 0, 10}},
      {"owner buys a new one while an attacker wears the old",
       {2, 50, 100},
       {3, 100, 100},
       {2, 40, 90},
       {3, 100, 90}},
      {"attacker uses the old one up after the owner bought anew",
       {2, 50, 100},
       {3, 100, 100},
       {0, 0, 70},
       {3, 100, 70}},
      {"this node uses it up while another wore it", {2, 50, 100}, {2, 30, 80}, {0, 0, 40}, {0, 0, 20}},
      {"owner buys here while an attacker wore the old one",
       {2, 50, 100},
       {2, 30, 80},
       {4, 200, 100},
       {4, 200, 80}},
      {"owner sells here while an attacker wore it", {2, 50, 100}, {2, 30, 80}, {0, 0, 100}, {0, 0, 80}},
      {"nothing changed here keeps the other node's", {2, 50, 100}, {0, 0, 40}, {2, 50, 100}, {0, 0, 40}},
  };
  for (const Case& c : cases) {
    PlayerRecord base, disk, work;
    auto set = [](PlayerRecord& r, Side s) {
      r.protection_type = static_cast<int16_t>(s.type);
      r.protection_strength = static_cast<int16_t>(s.points);
      r.score = static_cast<int16_t>(s.score);
    };
    set(base, c.loaded);
    set(disk, c.disk);
    set(work, c.here);
    PlayerRecord m = merge_player(disk, base, work);
    EXPECT_EQ(m.protection_type, c.merged.type) << c.what;
    EXPECT_EQ(m.protection_strength, c.merged.points) << c.what;
    EXPECT_EQ(m.score, c.merged.score) << c.what;
  }
}

// The sum is held at the int16 limits instead of wrapping: -32768 + 65535 gives 32767 and 100 +
// 2147483647 gives 32767.
TEST(Add16, HeldAtTheSixteenBitLimits) {
  struct Case {
    int value, change, held;
  } cases[] = {
      {-32760, -50, -32768}, {-32768, -1, -32768}, {-32767, -1, -32768}, {32767, 20, 32767},
      {32760, 7, 32767},     {32747, 20, 32767},   {32767, -20, 32747},  {0, -32768, -32768},
      {-32768, 65535, 32767}, {100, 2147483647, 32767}, {-100, -2147483647 - 1, -32768}, {5, 0, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(add16(static_cast<int16_t>(c.value), c.change), c.held) << c.value << " + " << c.change;
}

// Score, money and food move by this call's change but stop at the limits,
// even where another node's change meanwhile takes them there.
TEST(MergePlayer, ScoreMoneyAndFoodAreHeldAtTheLimits) {
  PlayerRecord base, work, disk;
  base.money = 0;
  work.money = 30000;
  disk.money = 5000;  // another node added 5000 meanwhile
  base.score = 0;
  work.score = -30000;
  disk.score = -5000;  // another node's hits meanwhile
  base.food[2] = 0;
  work.food[2] = 30000;
  disk.food[2] = 5000;
  PlayerRecord m = merge_player(disk, base, work);
  // This call's +30000 lands on a disk value of 5000, giving 35000, which is held at 32767; the
  // score goes -5000 - 30000 and is held at -32768.
  EXPECT_EQ(m.money, 32767);
  EXPECT_EQ(m.score, -32768);
  EXPECT_EQ(m.food[2], 32767);

  // Protection worn below nothing here costs a score at the bottom nothing more.
  base = PlayerRecord{};
  base.protection_type = 2;
  base.protection_strength = 10;
  disk = base;
  disk.score = -32760;
  work = base;
  work.protection_strength = -40;
  // Strength worn from 10 to -40 passes zero by 40, which would lower a disk score of -32760, but
  // the score is held at -32768.
  EXPECT_EQ(merge_player(disk, base, work).score, -32768);
}

// What another node took meanwhile wins over what this call spent: an
// amount on disk (money or a food count) moved by this call's change.
TEST(MergeAmount, ASpendNeverTakesAnAmountBelowZero) {
  struct Case {
    const char* what;
    int disk, was, now, merged;
  } cases[] = {
      {"spent what is still there", 50, 50, 20, 20},
      {"a thief took part of what was spent", 10, 50, 20, 0},
      {"a thief took it all, then this call spent", 0, 10, 0, 0},
      {"a thief took some, this call spent less", 30, 50, 40, 20},
      {"another node added; this call spent", 80, 50, 20, 50},
      {"a gain on top of a theft", 0, 10, 15, 5},
      {"a gain is held at the top", 32760, 0, 20, 32767},
      {"a damaged negative amount is not lowered", -5, 10, 0, -5},
      {"a damaged negative amount still gains", -5, 0, 10, 5},
      {"nothing changed here", -7, 3, 3, -7},
  };
  for (const Case& c : cases) {
    // merge_amount(disk, was, now) moves disk by now - was, but a spend never takes it below zero.
    // In the thief case, 10 + (20 - 50) = -20 is held at 0; in the gain-on-theft case, 0 + 5 = 5.
    // A damaged negative disk value is not lowered by a spend but does rise with a gain: -5 + 10 =
    // 5.
    EXPECT_EQ(merge_amount(static_cast<int16_t>(c.disk), static_cast<int16_t>(c.was), static_cast<int16_t>(c.now)),
              c.merged)
        << c.what;
    // The same through the whole record, for money and for every food type.
    PlayerRecord disk, base, work;
    // The same amounts are run through merge_player, which must merge money and each food type 1
    // to 10 the same way.
    disk.money = static_cast<int16_t>(c.disk);
    base.money = static_cast<int16_t>(c.was);
    work.money = static_cast<int16_t>(c.now);
    disk.food.fill(static_cast<int16_t>(c.disk));
    base.food.fill(static_cast<int16_t>(c.was));
    work.food.fill(static_cast<int16_t>(c.now));
    PlayerRecord m = merge_player(disk, base, work);
    EXPECT_EQ(m.money, c.merged) << c.what;
    for (std::size_t t = 1; t < 11; ++t) EXPECT_EQ(m.food[t], c.merged) << c.what << " type " << t;
  }
}
