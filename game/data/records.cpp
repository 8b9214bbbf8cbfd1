// records.cpp - byte-exact little-endian codecs of PLAYER.DAT, PUDBRAWL.DAT,
// BANK.DAT and BATTLE.DAT records, and the player write-back merge.
#include "game/data/records.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Little-endian 16-bit word at `at`.
int16_t get16(std::string_view b, std::size_t at) {
  unsigned lo = static_cast<unsigned char>(b[at]);
  unsigned hi = static_cast<unsigned char>(b[at + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

void put16(char* out, std::size_t at, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  out[at] = static_cast<char>(u & 0xFF);
  out[at + 1] = static_cast<char>(u >> 8);
}

template <std::size_t N>
void get_text(std::string_view b, std::size_t at, TextField<N>& field) {
  std::memcpy(field.data(), b.data() + at, N);
}

template <std::size_t N>
void put_text(char* out, std::size_t at, const TextField<N>& field) {
  std::memcpy(out + at, field.data(), N);
}

// Room for the longest record (PUDBRAWL.DAT's).
using Pad = std::array<char, 256>;

// A record-sized view of the input; a short input is copied zero-padded into
// `pad` first, so a decoder never reads beyond what it was given. No copy
// and no allocation for a whole record.
std::string_view window(std::string_view bytes, std::size_t size, Pad& pad) {
  if (bytes.size() >= size) return bytes.substr(0, size);
  pad.fill('\0');
  std::memcpy(pad.data(), bytes.data(), bytes.size());
  return std::string_view(pad.data(), size);
}

// `size` more bytes at the end of out, to be encoded in place.
char* grow(std::string& out, std::size_t size) {
  std::size_t at = out.size();
  out.resize(at + size, '\0');
  return out.data() + at;
}

template <typename Record, typename Decode>
std::vector<Record> decode_all(std::string_view file, Decode decode) {
  std::vector<Record> out;
  out.reserve(file.size() / Record::size);
  for (std::size_t at = 0; at + Record::size <= file.size(); at += Record::size)
    out.push_back(decode(file.substr(at, Record::size)));
  return out;
}

template <typename Record, typename Encode>
std::string encode_all(const std::vector<Record>& records, Encode encode) {
  std::string out;
  out.reserve(records.size() * Record::size);
  for (const auto& r : records) encode(r, out);
  return out;
}

}  // namespace

// PLAYER.DAT record: 112 bytes.
void encode_player(const PlayerRecord& r, std::string& out) {
  encode_player_at(r, grow(out, PlayerRecord::size));
}

void encode_player_at(const PlayerRecord& r, char* rec) {
  put_text(rec, 0, r.real_name);
  put_text(rec, 26, r.alias);
  put16(rec, 56, r.last_day);
  put16(rec, 58, r.last_month);
  put16(rec, 60, r.last_year);
  put16(rec, 62, r.score);
  for (std::size_t i = 0; i < 11; ++i) put16(rec, 64 + 2 * i, r.food[i]);
  put16(rec, 86, r.money);
  put16(rec, 88, r.protection_type);
  put16(rec, 90, r.protection_strength);
  put16(rec, 92, r.lottery_day);
  put16(rec, 94, r.lottery_tickets);
  put16(rec, 96, r.spy);
  put16(rec, 98, r.plays_today);
  put16(rec, 100, r.plays_day);
  for (std::size_t i = 0; i < 5; ++i) put16(rec, 102 + 2 * i, r.reserved[i]);
}

PlayerRecord decode_player(std::string_view bytes) {
  Pad pad;
  std::string_view b = window(bytes, PlayerRecord::size, pad);
  PlayerRecord r;
  get_text(b, 0, r.real_name);
  get_text(b, 26, r.alias);
  r.last_day = get16(b, 56);
  r.last_month = get16(b, 58);
  r.last_year = get16(b, 60);
  r.score = get16(b, 62);
  for (std::size_t i = 0; i < 11; ++i) r.food[i] = get16(b, 64 + 2 * i);
  r.money = get16(b, 86);
  r.protection_type = get16(b, 88);
  r.protection_strength = get16(b, 90);
  r.lottery_day = get16(b, 92);
  r.lottery_tickets = get16(b, 94);
  r.spy = get16(b, 96);
  r.plays_today = get16(b, 98);
  r.plays_day = get16(b, 100);
  for (std::size_t i = 0; i < 5; ++i) r.reserved[i] = get16(b, 102 + 2 * i);
  return r;
}

// PUDBRAWL.DAT: 194 bytes.
void encode_door_state(const DoorState& r, std::string& out) {
  char* rec = grow(out, DoorState::size);
  put16(rec, 0, r.total_uses);
  put16(rec, 2, r.dropped_carriers);
  put16(rec, 4, r.keyboard_timeouts);
  put16(rec, 6, r.sysop_requests);
  put16(rec, 8, r.time_expired);
  put_text(rec, 10, r.last_used);
  put_text(rec, 38, r.last_user);
  put_text(rec, 64, r.last_lotto_winner);
  put16(rec, 90, r.last_lotto_prize);
  put16(rec, 92, r.lotto_winners);
  put_text(rec, 94, r.start_date);
  put_text(rec, 122, r.won_date);
  put_text(rec, 150, r.winner);
  put16(rec, 176, r.game_won);
  put16(rec, 178, r.log_month);
  put16(rec, 180, r.log_day);
  put16(rec, 182, r.log_year);
  put16(rec, 184, r.jackpot);
  for (std::size_t i = 0; i < 4; ++i) put16(rec, 186 + 2 * i, r.reserved[i]);
}

DoorState decode_door_state(std::string_view bytes) {
  Pad pad;
  std::string_view b = window(bytes, DoorState::size, pad);
  DoorState r;
  r.total_uses = get16(b, 0);
  r.dropped_carriers = get16(b, 2);
  r.keyboard_timeouts = get16(b, 4);
  r.sysop_requests = get16(b, 6);
  r.time_expired = get16(b, 8);
  get_text(b, 10, r.last_used);
  get_text(b, 38, r.last_user);
  get_text(b, 64, r.last_lotto_winner);
  r.last_lotto_prize = get16(b, 90);
  r.lotto_winners = get16(b, 92);
  get_text(b, 94, r.start_date);
  get_text(b, 122, r.won_date);
  get_text(b, 150, r.winner);
  r.game_won = get16(b, 176);
  r.log_month = get16(b, 178);
  r.log_day = get16(b, 180);
  r.log_year = get16(b, 182);
  r.jackpot = get16(b, 184);
  for (std::size_t i = 0; i < 4; ++i) r.reserved[i] = get16(b, 186 + 2 * i);
  return r;
}

// BANK.DAT: 97 bytes, packed; the words from offset 65 on are at odd offsets.
void encode_bank_account(const BankAccount& r, std::string& out) {
  char* rec = grow(out, BankAccount::size);
  put_text(rec, 0, r.owner_name);
  put16(rec, 26, r.cash);
  for (std::size_t i = 0; i < 11; ++i) put16(rec, 28 + 2 * i, r.food[i]);
  put_text(rec, 50, r.account_number);
  put16(rec, 65, r.interest_visits);
  put16(rec, 67, r.loan_owed);
  put16(rec, 69, r.loan_due_day);
  put16(rec, 71, r.loan_due_month);
  put16(rec, 73, r.loan_due_year);
  put16(rec, 75, r.loan_interest);
  std::memcpy(rec + 77, r.reserved.data(), r.reserved.size());
}

BankAccount decode_bank_account(std::string_view bytes) {
  Pad pad;
  std::string_view b = window(bytes, BankAccount::size, pad);
  BankAccount r;
  get_text(b, 0, r.owner_name);
  r.cash = get16(b, 26);
  for (std::size_t i = 0; i < 11; ++i) r.food[i] = get16(b, 28 + 2 * i);
  get_text(b, 50, r.account_number);
  r.interest_visits = get16(b, 65);
  r.loan_owed = get16(b, 67);
  r.loan_due_day = get16(b, 69);
  r.loan_due_month = get16(b, 71);
  r.loan_due_year = get16(b, 73);
  r.loan_interest = get16(b, 75);
  std::memcpy(r.reserved.data(), b.data() + 77, r.reserved.size());
  return r;
}

// BATTLE.DAT: 106 bytes.
void encode_battle(const BattleRecord& r, std::string& out) {
  char* rec = grow(out, BattleRecord::size);
  put_text(rec, 0, r.recipient);
  put_text(rec, 26, r.text);
}

BattleRecord decode_battle(std::string_view bytes) {
  Pad pad;
  std::string_view b = window(bytes, BattleRecord::size, pad);
  BattleRecord r;
  get_text(b, 0, r.recipient);
  get_text(b, 26, r.text);
  return r;
}

namespace {
std::string_view field_text(std::string_view record, std::size_t at, std::size_t size) {
  std::string_view field = record.substr(std::min(at, record.size()), size);
  return field.substr(0, std::min(field.find('\0'), field.size()));
}
}  // namespace

std::string_view player_real_name(std::string_view record) { return field_text(record, 0, 26); }
std::string_view player_alias(std::string_view record) { return field_text(record, 26, 30); }

std::vector<PlayerRecord> decode_players(std::string_view file) {
  return decode_all<PlayerRecord>(file, decode_player);
}

std::string encode_players(const std::vector<PlayerRecord>& records) {
  return encode_all(records, encode_player);
}

std::size_t player_file_tail(std::string_view file) { return file.size() % PlayerRecord::size; }

std::vector<BankAccount> decode_bank_accounts(std::string_view file) {
  return decode_all<BankAccount>(file, decode_bank_account);
}

std::string encode_bank_accounts(const std::vector<BankAccount>& records) {
  return encode_all(records, encode_bank_account);
}

std::vector<BattleRecord> decode_battles(std::string_view file) {
  return decode_all<BattleRecord>(file, decode_battle);
}

std::string encode_battles(const std::vector<BattleRecord>& records) {
  return encode_all(records, encode_battle);
}

// Letters a-z compared as A-Z; nothing else is folded (names are CP437 bytes).
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string upper_text(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// The protection merged by what happened to it. Its points move by this
// call's difference while the disk still holds the protection this call
// loaded (two attackers' hits both wear it down); points that run below
// zero that way use it up, and the shortfall comes off the score, as a throw
// that uses up a protection does. A protection this call bought, sold or used
// up replaces the one on disk, unless the disk already holds one bought since
// this call loaded the record: an attacker's use-up never removes a
// protection its owner bought in the meantime. When only another node
// changed the protection, its change stands.
void merge_protection(PlayerRecord& m, const PlayerRecord& disk, const PlayerRecord& base,
                      const PlayerRecord& working) {
  const bool kind_here = working.protection_type != base.protection_type;
  const bool kind_there = disk.protection_type != base.protection_type;
  if (kind_here) {
    if (kind_there && working.protection_type == 0) return;  // the disk's new one stays
    m.protection_type = working.protection_type;
    m.protection_strength = working.protection_strength;
    return;
  }
  if (kind_there) return;  // hits on a protection that has been replaced
  int points =
      int(disk.protection_strength) + int(working.protection_strength) - int(base.protection_strength);
  if (points < 0 && m.protection_type != 0) {
    m.score = add16(m.score, points);
    m.protection_type = 0;
    points = 0;
  }
  m.protection_strength = wrap16(std::clamp(points, -32768, 32767));
}

}  // namespace

int16_t merge_amount(int16_t on_disk, int16_t was, int16_t now) {
  const int change = int(now) - int(was);
  const int16_t moved = add16(on_disk, change);
  if (change >= 0) return moved;
  // A spend takes nothing below zero, and nothing from an amount already
  // below zero (a damaged record): it is never made worse.
  const int16_t floor = on_disk < 0 ? on_disk : int16_t{0};
  return moved < floor ? floor : moved;
}

// Counters move by this call's difference; other fields take this call's
// value only where this call changed them.
PlayerRecord merge_player(const PlayerRecord& disk, const PlayerRecord& base,
                          const PlayerRecord& working) {
  // Scores are held at the 16-bit limits, as every change to them is.
  auto held_delta = [](int16_t on_disk, int16_t was, int16_t now) {
    return add16(on_disk, int(now) - int(was));
  };
  auto pick = [](const auto& on_disk, const auto& was, const auto& now) {
    return now != was ? now : on_disk;
  };
  PlayerRecord m = disk;
  m.real_name = pick(disk.real_name, base.real_name, working.real_name);
  m.alias = pick(disk.alias, base.alias, working.alias);
  m.last_day = pick(disk.last_day, base.last_day, working.last_day);
  m.last_month = pick(disk.last_month, base.last_month, working.last_month);
  m.last_year = pick(disk.last_year, base.last_year, working.last_year);
  m.score = held_delta(disk.score, base.score, working.score);
  m.food[0] = pick(disk.food[0], base.food[0], working.food[0]);
  for (std::size_t i = 1; i < 11; ++i) m.food[i] = merge_amount(disk.food[i], base.food[i], working.food[i]);
  m.money = merge_amount(disk.money, base.money, working.money);
  merge_protection(m, disk, base, working);
  m.lottery_day = pick(disk.lottery_day, base.lottery_day, working.lottery_day);
  m.lottery_tickets = pick(disk.lottery_tickets, base.lottery_tickets, working.lottery_tickets);
  m.spy = pick(disk.spy, base.spy, working.spy);
  m.plays_today = pick(disk.plays_today, base.plays_today, working.plays_today);
  m.plays_day = pick(disk.plays_day, base.plays_day, working.plays_day);
  for (std::size_t i = 0; i < 5; ++i)
    m.reserved[i] = pick(disk.reserved[i], base.reserved[i], working.reserved[i]);
  return m;
}
