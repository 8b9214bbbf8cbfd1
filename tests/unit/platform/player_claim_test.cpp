// The one-node-per-player claim with names that a hash of the name would put
// in one place: each player is told from the other by his own name, so
// neither turns the other away or hides him from the sysop's tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "door/platform/files.h"
#include "utilities/temp_dir.h"

namespace {

// Two BBS names whose 40-bit FNV-1a hashes (upper-cased, as a slot per name
// would be chosen) are equal, found by a birthday search.
constexpr std::string_view first_name = "ZBDHIVRVUEDO";
constexpr std::string_view second_name = "PYXTRDXWTONE";

uint64_t fnv1a_40(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h & ((uint64_t{1} << 40) - 1);
}

TEST(PlayerClaim, NamesThatShareAHashAreStillTwoPlayers) {
  ASSERT_EQ(fnv1a_40(first_name), fnv1a_40(second_name));  // the pair really collides
  TempDir dir;
  const std::string d = dir.path.string();
  PlayerClaim first(d), second(d), first_again(d);
  ASSERT_EQ(first.try_claim(first_name), ClaimResult::claimed);
  EXPECT_EQ(player_presence(d, second_name), PlayerPresence::absent);  // not hidden by the other
  EXPECT_EQ(second.try_claim(second_name), ClaimResult::claimed);      // not turned away
  EXPECT_EQ(first_again.try_claim(first_name), ClaimResult::taken);    // one node per player still
  EXPECT_EQ(first_again.try_claim("zbdhivrvuedo"), ClaimResult::taken);
  second.mark_leaving();
  EXPECT_EQ(player_presence(d, first_name), PlayerPresence::playing);
  EXPECT_EQ(player_presence(d, second_name), PlayerPresence::leaving);
}

// A row whose node has gone is free for anyone, whatever name is left in it;
// a name longer than a row holds is compared by what the row holds.
TEST(PlayerClaim, RowsOfEndedNodesAreReused) {
  TempDir dir;
  const std::string d = dir.path.string();
  {
    PlayerClaim gone(d);
    ASSERT_EQ(gone.try_claim("JOHN SMITH"), ClaimResult::claimed);
  }
  EXPECT_EQ(player_presence(d, "JOHN SMITH"), PlayerPresence::absent);
  PlayerClaim a(d), b(d), c(d);
  EXPECT_EQ(a.try_claim("JANE DOE"), ClaimResult::claimed);
  EXPECT_EQ(b.try_claim("JOHN SMITH"), ClaimResult::claimed);
  EXPECT_EQ(player_presence(d, "JANE DOE"), PlayerPresence::playing);
  EXPECT_EQ(player_presence(d, "JOHN SMITH"), PlayerPresence::playing);
  const std::string long_name(100, 'Q');
  EXPECT_EQ(c.try_claim(long_name), ClaimResult::claimed);
  EXPECT_EQ(player_presence(d, long_name), PlayerPresence::playing);
  EXPECT_EQ(dir.read("PLAYERS.LCK").size(), 64u * 4);  // the gate row and three players
}

}  // namespace
