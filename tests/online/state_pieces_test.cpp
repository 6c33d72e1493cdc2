#include <gtest/gtest.h>

#include "online/state_pieces.h"
#include "tests/online/wire_fixtures.h"

using namespace velk;
using namespace wiretest;

namespace {
namespace state_pieces_test {

struct Transfer {
  std::uint32_t id;
  std::uint32_t tick;
  std::uint64_t digest;
  Bytes state;
};

Transfer make_transfer(std::uint32_t id, std::size_t size, std::uint8_t seed = 1) {
  Transfer t{id, id * 3, 0x0101010101010101ull * id, Bytes(size)};
  for (std::size_t i = 0; i < size; ++i) t.state[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return t;
}

Bytes piece(const Transfer& t, std::uint32_t offset, std::size_t n, const std::uint8_t* bytes = nullptr) {
  StatePiece p;
  p.transfer_id = t.id;
  p.tick = t.tick;
  p.state_digest = t.digest;
  p.total_size = static_cast<std::uint32_t>(t.state.size());
  p.offset = offset;
  p.length = static_cast<std::uint16_t>(n);
  p.bytes = bytes != nullptr ? bytes : t.state.data() + offset;
  Bytes out(32 + n);
  EXPECT_EQ(encode_state_piece(p, out.data(), out.size()), out.size());
  return out;
}

std::size_t piece_count(const Transfer& t) { return (t.state.size() + 1135) / 1136; }

Bytes nth(const Transfer& t, std::size_t i) {
  const std::size_t offset = i * 1136;
  return piece(t, static_cast<std::uint32_t>(offset), std::min<std::size_t>(1136, t.state.size() - offset));
}

bool add(StatePieceAssembler& a, const Bytes& b) {
  const Exact x(b);
  return a.add_piece(x.data(), x.size());
}

TEST(StatePieceAssembler, AssemblesInAnyOrder) {
  const Transfer t = make_transfer(7, 32328);
  ASSERT_EQ(piece_count(t), 29u);
  StatePieceAssembler a;
  EXPECT_FALSE(a.take());
  for (std::size_t k = 0; k < 29; ++k) {
    const std::size_t i = (k * 11) % 29;
    ASSERT_TRUE(add(a, nth(t, i))) << i;
    ASSERT_TRUE(add(a, nth(t, i))) << i;  // an identical duplicate
    EXPECT_LE(a.bytes_received(), a.buffer_size());
    EXPECT_EQ(a.complete(), k == 28);
    if (k == 20) {
      EXPECT_FALSE(a.take());  // incomplete: nothing, and assembling goes on
      EXPECT_TRUE(a.active());
    }
  }
  auto taken = a.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->transfer_id, 7u);
  EXPECT_EQ(taken->tick, t.tick);
  EXPECT_EQ(taken->state_digest, t.digest);
  EXPECT_EQ(taken->bytes, t.state);
  EXPECT_FALSE(a.active());
  EXPECT_EQ(a.bytes_received(), 0u);
  EXPECT_EQ(a.last_begun_id(), 7u);
  // After the take a piece of that id or an older one is refused; a newer one begins.
  EXPECT_FALSE(add(a, nth(t, 0)));
  EXPECT_FALSE(add(a, nth(make_transfer(6, 100), 0)));
  EXPECT_TRUE(add(a, nth(make_transfer(8, 100), 0)));
  EXPECT_TRUE(a.complete());
}

TEST(StatePieceAssembler, RefusesPiecesThatDoNotFit) {
  const Transfer t = make_transfer(3, 5000);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  auto with_total = [&](std::uint32_t total) {
    Bytes b = piece(t, 0, 1136);
    put_u32(b, 20, total);
    return b;
  };
  const Case cases[] = {
      {"offset 1,000", piece(t, 1000, 1136)},
      {"one byte short", piece(t, 0, 1135)},
      {"last piece one byte short", piece(t, 4544, 455)},
      {"total of 8,388,609", with_total(8388609)},
      {"not a piece", Bytes(40, 0)},
      {"header only", Bytes(32, 0)},
  };
  for (const Case& c : cases) {
    StatePieceAssembler a;
    EXPECT_FALSE(add(a, c.bytes)) << c.name;
    EXPECT_FALSE(a.active()) << c.name;
    EXPECT_FALSE(a.last_begun_id()) << c.name;
  }
  StatePieceAssembler a;
  EXPECT_TRUE(add(a, with_total(8388608)));
  EXPECT_EQ(a.buffer_size(), 8388608u);
}

TEST(StatePieceAssembler, TransfersReplaceAndDuplicatesAreChecked) {
  const Transfer t = make_transfer(10, 3000);
  StatePieceAssembler a;
  ASSERT_TRUE(add(a, nth(t, 0)));
  ASSERT_TRUE(add(a, nth(t, 1)));

  // A repeated piece with different bytes fails and the stored bytes stay.
  Bytes other(1136, 0xEE);
  EXPECT_FALSE(add(a, piece(t, 1136, 1136, other.data())));
  ASSERT_NE(a.buffer(), nullptr);
  EXPECT_EQ(Bytes(a.buffer()->begin() + 1136, a.buffer()->begin() + 2272),
            Bytes(t.state.begin() + 1136, t.state.begin() + 2272));
  EXPECT_EQ(a.bytes_received(), 2272u);

  // The active id with another tick or digest is refused.
  Transfer wrong_tick = t;
  wrong_tick.tick += 1;
  EXPECT_FALSE(add(a, nth(wrong_tick, 2)));
  Transfer wrong_digest = t;
  wrong_digest.digest ^= 1;
  EXPECT_FALSE(add(a, nth(wrong_digest, 2)));
  // The active id with another total size is refused too.
  Transfer wrong_size = t;
  wrong_size.state.resize(4000);
  EXPECT_FALSE(add(a, nth(wrong_size, 2)));

  // An older id is refused; a newer one abandons the transfer in progress.
  EXPECT_FALSE(add(a, nth(make_transfer(9, 3000), 2)));
  const Transfer newer = make_transfer(11, 1136, 9);
  ASSERT_TRUE(add(a, nth(newer, 0)));
  EXPECT_EQ(a.transfer_id(), 11u);
  EXPECT_EQ(a.buffer_size(), 1136u);
  auto taken = a.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->bytes, newer.state);
  EXPECT_FALSE(add(a, nth(t, 2)));

  // Ids compare as serial numbers: 0 is newer than 0xFFFFFFFF, and 0xFFFFFFFF is shortly before 0.
  StatePieceAssembler w;
  ASSERT_TRUE(add(w, nth(make_transfer(0xFFFFFFFFu, 100), 0)));
  EXPECT_TRUE(add(w, nth(make_transfer(0, 100), 0)));
  EXPECT_FALSE(add(w, nth(make_transfer(0xFFFFFFFFu, 100), 0)));
}

// One piece of an id the assembler cannot place (from anyone who can reach the client) costs at
// most the transfer in progress before anything was taken, and nothing once a transfer near the
// last taken one is in progress: the genuine transfers that follow are assembled.
TEST(StatePieceAssembler, AStrayPieceNeitherBlocksNorDisplacesTheTransfersThatFollow) {
  constexpr std::uint32_t kStray = 0x7FFFFFF0u;
  struct Step {
    std::uint32_t id;
    std::size_t first, end;  // pieces first .. end - 1 of the transfer's three
    bool stored;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::uint32_t> taken;  // the ids taken whole, in order
    bool far_refused;                  // the stray piece was refused as far from the last taken
  };
  const Case cases[] = {
      {"before anything was taken", {{kStray, 0, 1, true}, {1, 0, 3, true}, {2, 0, 3, true}}, {1, 2}, false},
      {"while a transfer near the last taken is in progress",
       {{1, 0, 3, true}, {2, 0, 1, true}, {kStray, 1, 2, false}, {2, 1, 3, true}, {3, 0, 3, true}},
       {1, 2, 3},
       true},
      {"between transfers", {{1, 0, 3, true}, {kStray, 0, 1, true}, {2, 0, 3, true}}, {1, 2}, false},
      {"a restarted authority's first transfers",
       {{500, 0, 3, true}, {1, 0, 3, true}, {2, 0, 3, true}},
       {500, 1, 2},
       false},
      {"late pieces", {{5, 0, 3, true}, {5, 0, 1, false}, {4, 0, 1, false}, {7, 0, 1, true}, {6, 0, 1, false}},
       {5},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatePieceAssembler a;
    std::vector<std::uint32_t> taken;
    bool far_refused = false;
    for (const Step& step : c.steps) {
      const Transfer t = make_transfer(step.id, 3000);
      for (std::size_t i = step.first; i < step.end; ++i) {
        EXPECT_EQ(add(a, nth(t, i)), step.stored) << step.id << " piece " << i;
        if (a.refused_far()) {
          far_refused = true;
          EXPECT_EQ(a.refused_id(), kStray);
        }
      }
      if (const auto whole = a.take()) {
        EXPECT_EQ(whole->bytes, t.state);
        taken.push_back(whole->transfer_id);
      }
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(far_refused, c.far_refused);
  }
}

// The proof of the transfers below: a state whose first byte is its id has the digest of its id.
bool proven(const std::uint8_t* bytes, std::size_t, std::uint64_t digest) {
  return digest == 0x0101010101010101ull * bytes[0];
}

// A transfer at or shortly before the last one taken, or before the one in progress, is assembled
// aside without displacing the one in progress, and taken once whole and proven (the first
// transfers of a restarted authority); the one in progress is then abandoned.
TEST(StatePieceAssembler, AnEarlierTransferIsAssembledAsideAndTakenOnceProven) {
  struct Step {
    std::uint32_t id;
    std::uint8_t seed;        // the first byte: the transfer's id, or another for an unproven one
    std::size_t first, end;   // pieces first .. end - 1 of the transfer's three
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::uint32_t> taken;
    std::vector<std::uint32_t> unproven;
  };
  const Case cases[] = {
      {"at or shortly before the last taken", {{5, 5, 0, 3}, {6, 6, 0, 1}, {3, 3, 0, 3}, {4, 4, 0, 3}}, {5, 3, 4}, {}},
      {"before anything was taken", {{3, 3, 0, 1}, {1, 1, 0, 3}, {2, 2, 0, 3}}, {1, 2}, {}},
      {"whole but unproven", {{5, 5, 0, 3}, {4, 9, 0, 3}, {6, 6, 0, 3}}, {5, 6}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatePieceAssembler a;
    std::vector<std::uint32_t> taken, unproven;
    for (const Step& step : c.steps) {
      const Transfer t = make_transfer(step.id, 3000, step.seed);
      for (std::size_t i = step.first; i < step.end; ++i) add(a, nth(t, i));
      if (const auto whole = a.take(proven)) {
        EXPECT_EQ(whole->bytes, t.state);
        taken.push_back(whole->transfer_id);
      }
      if (a.refused_unproven()) unproven.push_back(a.refused_unproven()->transfer_id);
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(unproven, c.unproven);
  }
}

TEST(StatePieceAssembler, ReadsTheAuthorityFrame) {
  AuthorityFrame f;
  f.m1 = 3;
  f.m2 = 1;
  f.tick = 77;
  f.inputs[1] = {4, 5, 6};
  std::uint8_t out[40];
  ASSERT_EQ(encode_authority_frame(f, out, sizeof out), 40u);
  EXPECT_EQ(read_authority_frame(out, 40), f);
  EXPECT_FALSE(read_authority_frame(out, 39));
}

}  // namespace state_pieces_test
}  // namespace
