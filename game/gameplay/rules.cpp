// Match rules, standings and the mission series.
#include "game/gameplay/rules.h"

#include "game/gameplay/clock.h"
#include "game/gameplay/services.h"
#include "game/gameplay/support.h"

namespace game {

using namespace gameplay;
using quorl::r_v0;

namespace {

// Byte offsets in a player record. The word at kTeam is the address of the player's team record,
// not a team number.
constexpr uint32_t kFlags = 10, kTeam = 0x10, kStatus = 0x74, kScore = 0x1B0;
constexpr uint32_t kWon = 1, kOut = 2;

uint32_t player(uint32_t i) { return kPlayerRecords + kPlayerRecordSize * i; }
uint32_t team_record(uint32_t t) { return kTeamRecords + kTeamRecordSize * t; }

// A view of the match in game memory. It caches nothing, so each accessor sees what the called
// functions have just changed, and the const methods still write player statuses.
struct Match {
  uint8_t* rdram;
  quorl_context* ctx;

  uint32_t players() const { return rd8(rdram, kPlayerCount); }
  uint32_t humans() const { return rd8(rdram, kHumanCount); }
  uint32_t teams() const { return rd8(rdram, kTeamCount); }
  int32_t limit() const { return rds32(rdram, kModeLimit); }
  uint32_t team(uint32_t i) const { return rd32(rdram, player(i) + kTeam); }
  uint32_t status(uint32_t i) const { return rd32(rdram, player(i) + kStatus); }
  void set_status(uint32_t i, uint32_t s) const { wr32(rdram, player(i) + kStatus, s); }
  bool human(uint32_t i) const { return (rd8(rdram, player(i) + kFlags) & 0x2) != 0; }
  void update_standing(uint32_t i) const { call(rdram, ctx, kUpdatePlayerStanding, {player(i)}); }
  // A player who has won also counts as standing; only kOut does not.
  bool stands(uint32_t i) const { return status(i) != kOut; }

  // Every player of `t` gets `in`, every other player `out`.
  uint32_t team_result(uint32_t t, uint32_t in, uint32_t out) const {
    // `t` is a team record's address. With in = kOut and out = kWon the same loop makes one team
    // lose and all others win. The returned 1 is passed on as the result of check().
    for (uint32_t i = 0; i < players(); ++i) set_status(i, team(i) == t ? in : out);
    return 1;
  }
  // Standing human and computer players after the standings were brought up to date.
  void count_standing(uint32_t& humans_standing, uint32_t& computers_standing) const {
    humans_standing = computers_standing = 0;
    for (uint32_t i = 0; i < players(); ++i) {
      // The status is refreshed before it is tested, so this count can change statuses.
      update_standing(i);
      if (stands(i)) ++(human(i) ? humans_standing : computers_standing);
    }
  }
  uint32_t both_sides_rule() const {
    uint32_t h, c;
    count_standing(h, c);
    return h == 0 || c == 0 ? 2 : 0;
  }
  // Takes a team record's address and adds up the signed scores of its players; a team without
  // players gives 0.
  int32_t team_score(uint32_t t) const {
    int32_t sum = 0;
    for (uint32_t i = 0; i < players(); ++i) {
      if (team(i) == t) sum += rds32(rdram, player(i) + kScore);
    }
    return sum;
  }
  // Modes 1, 2, 11, 13 (halfword +4) and 0, 6 (halfword +0): some team at the limit.
  bool some_team_reached(uint32_t field) const {
    for (uint32_t t = 0; t < teams(); ++t) {
      // The count is an unsigned halfword, so it is never negative, and a limit of 0 is met at
      // once by the first team.
      if (static_cast<int32_t>(rd16(rdram, team_record(t) + field)) >= limit()) return true;
    }
    return false;
  }
  uint32_t results_by_count(uint32_t field) const {
    for (uint32_t i = 0; i < players(); ++i) {
      // Judges each player's team on its own, so teams that reach the limit together all win.
      set_status(i, static_cast<int32_t>(rd16(rdram, team(i) + field)) >= limit() ? kWon : kOut);
    }
    return 1;
  }
  // Modes 7, 10, 14 (and the end of 12): player 0 decides, else the standings do.
  uint32_t player0_rule() const {
    if (status(0) == kWon) return team_result(team(0), kWon, kOut);
    // With more than one human, player 0 being out is not enough: player 1 must be out too.
    // Otherwise the match goes on while any human stands, whatever the number of computer players.
    if (status(0) == kOut && (humans() == 1 || status(1) == kOut)) return team_result(team(0), kOut, kWon);
    uint32_t h, c;
    count_standing(h, c);
    return h == 0 ? 2 : 0;
  }

  // Returns 0 while the match goes on, 1 when it is over and each player has been given kWon or
  // kOut, and 2 when it is over but the winners are not assigned here.
  uint32_t check() const {
    const uint32_t mode = rd32(rdram, kGameMode);
    const uint32_t frame = rd32(rdram, kFrameCounter);
    switch (mode) {
      case 0:
      case 6:
        return some_team_reached(0) ? 2 : 0;
      case 3: {
        const float lim = static_cast<float>(limit());
        bool reached = false;
        // Scores of mode 3 are floats at +8, so the limit is converted once and used for both the
        // test and the results.
        for (uint32_t t = 0; t < teams(); ++t) reached |= rdf(rdram, team_record(t) + 8) >= lim;
        if (!reached) return 0;
        for (uint32_t i = 0; i < players(); ++i) set_status(i, rdf(rdram, team(i) + 8) >= lim ? kWon : kOut);
        return 1;
      }
      case 1:
      case 2:
      case 11:
      case 13: {
        if (some_team_reached(4)) return results_by_count(4);
        // Modes 1 and 2 end by the limit alone; 11 and 13 also end when all humans are out. The
        // first humans() records are taken as the human players.
        if (mode == 1 || mode == 2) return 0;
        bool all_out = true;
        for (uint32_t i = 0; i < humans(); ++i) {
          update_standing(i);
          all_out &= status(i) == kOut;
        }
        return all_out ? 2 : 0;
      }
      case 4: {
        int32_t winner = -1, loser = -1;
        for (uint32_t i = 0; i < players(); ++i) {
          if (status(i) == kWon) winner = static_cast<int32_t>(i);
          if (status(i) == kOut) loser = static_cast<int32_t>(i);
        }
        // A win outranks a loss, and the highest player index counts: with players 1 and 3 both at
        // kWon, the team of player 3 wins.
        if (winner >= 0) return team_result(team(winner), kWon, kOut);
        if (loser >= 0) return team_result(team(loser), kOut, kWon);
        return 0;
      }
      case 5: {
        // The limit is a frame count here. With a limit of 3600, frame 3600 still plays and frame
        // 3601 settles the match.
        if (frame <= static_cast<uint32_t>(limit())) return 0;
        int32_t highest = 0;
        for (uint32_t t = 0; t < teams(); ++t) {
          const int32_t sum = team_score(team_record(t));
          // Starting from the first team's sum keeps negative totals right: -5 and -2 give -2.
          // Teams that tie for the highest all win.
          if (t == 0 || sum > highest) highest = sum;
        }
        for (uint32_t i = 0; i < players(); ++i) set_status(i, team_score(team(i)) == highest ? kWon : kOut);
        return 1;
      }
      case 8:
        return both_sides_rule();
      case 9:
        // Time is tested before player 0's status, so reaching the limit wins for that team even
        // if player 0 is out.
        if (frame >= static_cast<uint32_t>(limit())) return team_result(team(0), kWon, kOut);
        if (status(0) == kOut) return team_result(team(0), kOut, kWon);
        return both_sides_rule();
      case 12: {
        const uint32_t start = rd32(rdram, kMode12Start);
        if (start != 0) {
          const uint32_t entry = rd32(rdram, kMissionTable + 4 * rd32(rdram, kMissionIndex));
          // Wins once more frames have passed than the entry's word at +0x68. With 600 there and a
          // start at 100, frame 700 is not enough and 701 is. player0_rule then gives the win to
          // the whole team.
          if (rd32(rdram, entry + 0x68) < frame - start) set_status(0, kWon);
        }
        // The clock starts on the first check that finds the limit at 0; later checks leave it
        // alone.
        if (start == 0 && limit() == 0) wr32(rdram, kMode12Start, frame);
        return player0_rule();
      }
      case 7:
      case 10:
      case 14:
        return player0_rule();
      default:
        return 0;
    }
  }
};

}  // namespace

void func_8009B694(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 216);
  set_reg(ctx, r_v0, Match{rdram, ctx}.check());
}

void settleRoundResults(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 88);
  const Match m{rdram, ctx};
  const uint32_t mode = rd32(rdram, kGameMode);
  if (mode == 0 || mode == 6) {
    m.results_by_count(0);
    return;
  }
  // A flag per team index, on the stack, starting from the game's table.
  const uint32_t flags = frame(0x30);
  // Five flag bytes, so the team index at +0x18 of a team record must be 0 to 4.
  for (uint32_t t = 0; t < 5; ++t) wr8(rdram, flags + t, rd8(rdram, kTeamFlagsInit + t));
  for (uint32_t i = 0; i < m.players(); ++i) {
    m.update_standing(i);
    if (m.stands(i)) wr8(rdram, flags + rd8(rdram, m.team(i) + 0x18), 1);
  }
  // Needs its own loop: a team's flag is final only after all players are seen. One standing
  // member wins for the team, including members who are out.
  for (uint32_t i = 0; i < m.players(); ++i) {
    m.set_status(i, rd8(rdram, flags + rd8(rdram, m.team(i) + 0x18)) != 0 ? kWon : kOut);
  }
}

void finishMission(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 56);
  const Match m{rdram, ctx};
  auto entry = [&](uint32_t index) { return rd32(rdram, kMissionTable + 4 * index); };
  uint32_t index = rd32(rdram, kMissionIndex);
  // An entry whose first word is 1 adds no scores. Otherwise the total is the word at +0xC of
  // player 0's team plus one cost per human.
  if (rd32(rdram, entry(index)) != 1) {
    uint32_t total = rd32(rdram, m.team(0) + 0xC);
    for (uint32_t i = 0; i < m.humans(); ++i) {
      total += call(rdram, ctx, kPlayerUnitsTotalCost, {player(i)});
      wr32(rdram, kMissionScores + 4 * i, rd32(rdram, player(i) + kScore));
    }
    wr32(rdram, kMissionTotal, total);
  }

  // The next entry; flagged entries are skipped unless skipping is off. An entry whose first word
  // is 1 keeps its skip byte at +0xc, every other entry at +0x64.
  ++index;
  if (rd8(rdram, kMissionSkipOff) == 0) {
    while (index < kMissionCount) {
      const uint32_t e = entry(index);
      if (rd8(rdram, e + (rd32(rdram, e) == 1 ? 0xC : 0x64)) == 0) break;
      ++index;
    }
  }
  wr32(rdram, kMissionIndex, index);

  // Tested before the entry is read again, since the table has nothing at this index.
  if (index >= kMissionCount) {
    call(rdram, ctx, kFadeOutEffects, {10});
    wr32(rdram, kRequestedMode, 0);
    wr32(rdram, kRequestedState, 8);
    return;
  }
  wr32(rdram, kSetupKind, 1);
  wr32(rdram, kFramesInMode, 0xFFFFFFFF);
  wr32(rdram, kRequestedState, rd32(rdram, entry(index)) == 1 ? 3 : 7);
}

void markHumanPlayersLost(uint8_t* rdram, quorl_context* ctx) {
  const Match m{rdram, ctx};
  // Goes by the human flag of every player, not by the first humans() records as anyHumanWon does.
  for (uint32_t i = 0; i < m.players(); ++i) {
    if (m.human(i)) m.set_status(i, kOut);
  }
}

void markHumanPlayersWon(uint8_t* rdram, quorl_context* ctx) {
  const Match m{rdram, ctx};
  for (uint32_t i = 0; i < m.players(); ++i) {
    if (m.human(i)) m.set_status(i, kWon);
  }
}

// Counts the different teams that still have a standing player and returns 2 when fewer than two
// are left. Standing players of teams 1, 1 and 3 count as two, so the match goes on; nobody
// standing also ends it.
void standingTeamsRule(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 88);
  const Match m{rdram, ctx};
  const uint32_t marks = frame(0x18);
  for (uint32_t t = 0; t < 5; ++t) wr32(rdram, marks + 4 * t, 0);
  uint32_t count = 0;
  for (uint32_t i = 0; i < m.players(); ++i) {
    m.update_standing(i);
    if (!m.stands(i)) continue;
    const uint32_t mark = marks + 4 * rd8(rdram, m.team(i) + 0x18);
    if (rd32(rdram, mark) == 0) {
      wr32(rdram, mark, 1);
      ++count;
    }
  }
  set_reg(ctx, r_v0, count < 2 ? 2 : 0);
}

void standingSidesRule(uint8_t* rdram, quorl_context* ctx) {
  const int32_t with_computers = static_cast<int32_t>(arg(ctx, quorl::r_a0));
  Frame frame(rdram, ctx, 64);
  uint32_t h, c;
  Match{rdram, ctx}.count_standing(h, c);
  // Computer players matter only when the argument is above 0; no standing human ends the match
  // either way.
  set_reg(ctx, r_v0, h == 0 || (with_computers > 0 && c == 0) ? 2 : 0);
}

void teamScoreSum(uint8_t* rdram, quorl_context* ctx) {
  set_reg(ctx, r_v0, static_cast<uint32_t>(Match{rdram, ctx}.team_score(arg(ctx, quorl::r_a0))));
}

void emptyPlayerLoop(uint8_t*, quorl_context*) {}

void anyHumanWon(uint8_t* rdram, quorl_context* ctx) {
  const Match m{rdram, ctx};
  uint32_t won = 0;
  // Uses the statuses as stored, without refreshing them, and stops at the first winner.
  for (uint32_t i = 0; i < m.humans() && won == 0; ++i) won = m.status(i) == kWon;
  set_reg(ctx, r_v0, won);
}

}  // namespace game
