// records.h - the binary records of the game's data files, byte-exact and
// little-endian. Each record is encoded and decoded field by field at the
// offsets given beside it; nothing is ever cast over bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fixed text fields keep every byte as read, so a record written back is the
// record read unless a field was changed.
template <std::size_t N>
using TextField = std::array<char, N>;

// Text up to the first NUL (or the whole field).
template <std::size_t N>
std::string text_of(const TextField<N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field.data(), n);
}

// The same without a copy.
template <std::size_t N>
std::string_view text_view(const TextField<N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string_view(field.data(), n);
}

// Store text cut to N-1 characters, NUL-terminated, the rest zeroed.
template <std::size_t N>
void set_text(TextField<N>& field, std::string_view text) {
  field.fill('\0');
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
}

// PLAYER.DAT: 112 bytes a player.
struct PlayerRecord {
  static constexpr std::size_t size = 112;
  TextField<26> real_name{};   // 0
  TextField<30> alias{};       // 26
  int16_t last_day = 0;        // 56
  int16_t last_month = 0;      // 58
  int16_t last_year = 0;       // 60 (years since 1900; 9999 = reset, 9998 hidden)
  int16_t score = 0;           // 62
  std::array<int16_t, 11> food{};  // 64; food[0] always 0
  int16_t money = 0;           // 86
  int16_t protection_type = 0;     // 88
  int16_t protection_strength = 0; // 90
  int16_t lottery_day = 0;     // 92
  int16_t lottery_tickets = 0; // 94
  int16_t spy = 0;             // 96
  int16_t plays_today = 0;     // 98
  int16_t plays_day = 0;       // 100
  std::array<int16_t, 5> reserved{-1, -1, -1, -1, -1};  // 102
};

// PUDBRAWL.DAT: 194 bytes, the game as a whole.
struct DoorState {
  static constexpr std::size_t size = 194;
  int16_t total_uses = 0;          // 0
  int16_t dropped_carriers = 0;    // 2
  int16_t keyboard_timeouts = 0;   // 4
  int16_t sysop_requests = 0;      // 6
  int16_t time_expired = 0;        // 8
  TextField<28> last_used{};       // 10
  TextField<26> last_user{};       // 38
  TextField<26> last_lotto_winner{};  // 64
  int16_t last_lotto_prize = 0;    // 90
  int16_t lotto_winners = 0;       // 92
  TextField<28> start_date{};      // 94
  TextField<28> won_date{};        // 122
  TextField<26> winner{};          // 150
  int16_t game_won = 0;            // 176
  int16_t log_month = 1;           // 178
  int16_t log_day = 1;             // 180
  int16_t log_year = 80;           // 182
  int16_t jackpot = 100;           // 184
  std::array<int16_t, 4> reserved{-1, -1, -1, -1};  // 186
};

// BANK.DAT: 97 bytes an account, packed (odd offsets from 65 on).
struct BankAccount {
  static constexpr std::size_t size = 97;
  TextField<26> owner_name{};      // 0
  int16_t cash = 0;                // 26
  std::array<int16_t, 11> food{};  // 28; food[0] unused, 0
  TextField<15> account_number{};  // 50
  int16_t interest_visits = 0;     // 65
  int16_t loan_owed = 0;           // 67
  int16_t loan_due_day = 0;        // 69
  int16_t loan_due_month = 0;      // 71
  int16_t loan_due_year = 0;       // 73
  int16_t loan_interest = 0;       // 75
  std::array<uint8_t, 20> reserved{};  // 77
};

// BATTLE.DAT: 106 bytes a report line.
struct BattleRecord {
  static constexpr std::size_t size = 106;
  TextField<26> recipient{};  // 0
  TextField<80> text{};       // 26; at most 79 characters
};

// Codecs: encode appends exactly `size` bytes; decode reads `size` bytes.
void encode_player(const PlayerRecord& r, std::string& out);
PlayerRecord decode_player(std::string_view bytes);
// Encodes over the 112 bytes at `at` (a record inside a file image).
void encode_player_at(const PlayerRecord& r, char* at);
// The real name and the alias of an encoded player record (text up to the
// first NUL of the field), read without decoding the record.
std::string_view player_real_name(std::string_view record);
std::string_view player_alias(std::string_view record);
void encode_door_state(const DoorState& r, std::string& out);
DoorState decode_door_state(std::string_view bytes);
void encode_bank_account(const BankAccount& r, std::string& out);
BankAccount decode_bank_account(std::string_view bytes);
void encode_battle(const BattleRecord& r, std::string& out);
BattleRecord decode_battle(std::string_view bytes);

// Whole files of records; a trailing partial record is ignored.
std::vector<PlayerRecord> decode_players(std::string_view file);
std::string encode_players(const std::vector<PlayerRecord>& records);
// Bytes of a trailing partial record (0 for a whole file).
std::size_t player_file_tail(std::string_view file);
std::vector<BankAccount> decode_bank_accounts(std::string_view file);
std::string encode_bank_accounts(const std::vector<BankAccount>& records);
std::vector<BattleRecord> decode_battles(std::string_view file);
std::string encode_battles(const std::vector<BattleRecord>& records);

// Names (and other game texts) equal with the letters a-z taken as A-Z.
bool same_text_ignoring_case(std::string_view a, std::string_view b);
// Text with the letters a-z in capitals.
std::string upper_text(std::string_view text);
// 16-bit game arithmetic: the low 16 bits of v as a signed number.
inline int16_t wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// A score or an amount of money changed by `change`, held at -32768 or
// 32767 instead of wrapping round to the other end.
inline int16_t add16(int16_t value, int change) {
  const long sum = static_cast<long>(value) + change;
  return static_cast<int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
}

// An amount a player has (money, a food count) on disk, moved by what this
// call changed it by since it loaded `was`: a gain is held at 32767; a spend
// never takes it below zero (nor lowers one already below), so what another
// node took meanwhile wins over what this call spent of it.
int16_t merge_amount(int16_t on_disk, int16_t was, int16_t now);

// Write-back merge: the record on disk with the changes that `working` made
// since it was loaded as `base`. Score, money, food counts and the points of
// the same protection move by the difference (so another node's hits and
// thefts in the meantime survive; points worn below zero use the protection
// up and cost the score the rest); a protection bought, sold or used up here
// replaces the disk's unless the owner bought a new one meanwhile; every
// other field takes the working value where it changed, else the disk's.
PlayerRecord merge_player(const PlayerRecord& disk, const PlayerRecord& base,
                          const PlayerRecord& working);
