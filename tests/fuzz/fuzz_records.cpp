// The binary data files (PLAYER.DAT, PUDBRAWL.DAT, BANK.DAT, BATTLE.DAT):
// any bytes decode, whole records encode back to exactly the bytes read, the
// roster never holds more than its room, and the write-back merge of any
// three records is defined 16-bit arithmetic (run under UBSan).
#include "fuzz.h"
#include "game/data/records.h"
#include "game/data/roster.h"

namespace {

template <typename Decode, typename Encode>
void round_trip(std::string_view bytes, std::size_t size, Decode decode, Encode encode) {
  auto records = decode(bytes);
  FUZZ_CHECK(records.size() == bytes.size() / size);
  FUZZ_CHECK(encode(records) == bytes.substr(0, records.size() * size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  round_trip(bytes, PlayerRecord::size, decode_players, encode_players);
  round_trip(bytes, BankAccount::size, decode_bank_accounts, encode_bank_accounts);
  round_trip(bytes, BattleRecord::size, decode_battles, encode_battles);
  FUZZ_CHECK(player_file_tail(bytes) == bytes.size() % PlayerRecord::size);
  if (bytes.size() >= DoorState::size) {
    std::string again;
    encode_door_state(decode_door_state(bytes.substr(0, DoorState::size)), again);
    FUZZ_CHECK(again == bytes.substr(0, DoorState::size));
  }

  std::vector<PlayerRecord> players = decode_players(bytes);
  Roster roster;
  const std::string keep = players.empty() ? std::string() : text_of(players[0].alias);
  int n = roster_from_file(bytes, roster, keep);
  FUZZ_CHECK(n >= 1 && n <= Roster::capacity + 1 && roster.count == n - 1);
  for (int i = 2; i <= roster.count; ++i) FUZZ_CHECK(roster.entries[i - 1].score <= roster.entries[i].score);
  if (players.size() >= 3) {
    PlayerRecord m = merge_player(players[0], players[1], players[2]);
    std::string out;
    encode_player(m, out);
    FUZZ_CHECK(out.size() == PlayerRecord::size);
  }
  return 0;
}
