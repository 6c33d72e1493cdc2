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
  // After the take a piece of that id or an older one is set aside, and taken only with a proof; a
  // newer one begins.
  EXPECT_TRUE(add(a, nth(t, 0)));
  EXPECT_TRUE(a.set_aside());
  EXPECT_TRUE(add(a, nth(make_transfer(6, 100), 0)));
  EXPECT_TRUE(a.set_aside());
  EXPECT_TRUE(a.awaiting_proof());
  EXPECT_FALSE(a.take());
  EXPECT_TRUE(add(a, nth(make_transfer(8, 100), 0)));
  EXPECT_FALSE(a.set_aside());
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
  // The first piece of a transfer of 8 MiB costs its own bytes, not the whole state's, in progress
  // and aside alike.
  StatePieceAssembler a;
  EXPECT_TRUE(add(a, with_total(8388608)));
  EXPECT_EQ(a.buffer_size(), 8388608u);
  EXPECT_LE(a.bytes_held(), 2 * 1136u);
  Transfer other = t;
  other.id = 2;
  Bytes aside = piece(other, 0, 1136);
  put_u32(aside, 20, 8388608);
  EXPECT_TRUE(add(a, aside));
  EXPECT_TRUE(a.set_aside());
  EXPECT_LE(a.bytes_held(), 4 * 1136u);
}

TEST(StatePieceAssembler, TransfersReplaceAndDuplicatesAreChecked) {
  const Transfer t = make_transfer(10, 3000);
  StatePieceAssembler a;
  ASSERT_TRUE(add(a, nth(t, 0)));
  ASSERT_TRUE(add(a, nth(t, 1)));

  // A repeated piece with different bytes fails and the stored bytes stay.
  Bytes other(1136, 0xEE);
  EXPECT_FALSE(add(a, piece(t, 1136, 1136, other.data())));
  EXPECT_EQ(a.bytes_received(), 2272u);
  {
    StatePieceAssembler b;
    for (std::size_t i : {0, 1}) ASSERT_TRUE(add(b, nth(t, i)));
    EXPECT_FALSE(add(b, piece(t, 1136, 1136, other.data())));
    ASSERT_TRUE(add(b, nth(t, 2)));
    const auto whole = b.take();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes, t.state);
  }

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

  // Pieces of other ids never touch the transfer in progress: they are assembled aside, and a
  // newer one taken whole leaves the older transfer in progress behind.
  EXPECT_TRUE(add(a, nth(make_transfer(9, 3000), 2)));
  EXPECT_TRUE(a.set_aside());
  const Transfer newer = make_transfer(11, 1136, 9);
  ASSERT_TRUE(add(a, nth(newer, 0)));
  EXPECT_TRUE(a.set_aside());
  EXPECT_EQ(a.transfer_id(), 10u);
  auto taken = a.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->bytes, newer.state);
  EXPECT_FALSE(a.active()) << "transfer 10 is left behind";

  // Ids compare as serial numbers: 0 continues the numbering after 0xFFFFFFFF.
  StatePieceAssembler w;
  ASSERT_TRUE(add(w, nth(make_transfer(0xFFFFFFFFu, 100), 0)));
  ASSERT_TRUE(w.take());
  EXPECT_TRUE(add(w, nth(make_transfer(0, 100), 0)));
  EXPECT_FALSE(w.set_aside());
  EXPECT_TRUE(add(w, nth(make_transfer(0xFFFFFFFFu, 100), 0)));
  EXPECT_TRUE(w.set_aside());
}

// The transfers below are vouched for when their first byte is their id (a transfer made with
// another seed is not the authority's state); `wait` names a tick that cannot be told yet.
StateProof vouching(std::uint32_t wait = 0xFFFFFFFFu) {
  return [wait](std::uint32_t tick, std::uint64_t digest, const std::uint8_t* bytes, std::size_t) {
    if (tick == wait) return StateProofResult::kNotYet;
    return digest == 0x0101010101010101ull * bytes[0] ? StateProofResult::kProven : StateProofResult::kRefused;
  };
}

// A transfer in progress is never displaced by a piece of another: a stray piece (from anyone who
// can reach the client), a late piece of a transfer over, or the first transfers of a restarted
// authority, which numbers them afresh, are assembled aside. One aside is taken once whole when it
// continues the client's numbering (the authority went on to a newer transfer), or when it is
// proven (a transfer of an earlier id, or one far from the last taken); one that is refused is
// dropped and named, one that cannot be told yet waits, and a taken one leaves behind the
// transfers of no later tick and the older one in progress.
TEST(StatePieceAssembler, ATransferInProgressIsNeverDisplacedAndOthersAreTakenWhenProven) {
  constexpr std::uint32_t kStray = 0x7FFFFFF0u;
  struct Step {
    std::uint32_t id;
    std::size_t first, end;   // pieces first .. end - 1 of the transfer's three
    std::uint8_t seed = 0;    // the first byte: the transfer's id when 0, else another (not vouched)
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::uint32_t> taken;  // the ids taken whole, in order
    std::vector<std::uint32_t> refused = {};
    std::uint32_t wait = 0xFFFFFFFFu;  // a tick whose proof is not yet known
  };
  const Case cases[] = {
      {"a stray piece before anything was taken", {{kStray, 0, 1}, {1, 0, 3}, {2, 0, 3}}, {1, 2}},
      {"a stray piece while a transfer is in progress",
       {{1, 0, 3}, {2, 0, 1}, {kStray, 1, 2}, {2, 1, 3}, {3, 0, 3}},
       {1, 2, 3}},
      {"a stray piece between transfers", {{1, 0, 3}, {kStray, 0, 1}, {2, 0, 3}}, {1, 2}},
      {"late pieces of transfers over", {{5, 0, 3}, {5, 0, 1}, {4, 0, 1}, {7, 0, 1}, {6, 0, 1}, {7, 1, 3}}, {5, 7}},
      {"a late piece just before the one in progress, after a restart",
       {{500, 0, 3}, {2, 0, 2}, {1, 0, 1}, {2, 2, 3}},
       {500, 2}},
      {"a restarted authority's first transfers", {{500, 0, 3}, {1, 0, 3}, {2, 0, 3}}, {500, 1, 2}},
      {"while the last transfer of the authority before is in progress",
       {{5, 0, 3}, {6, 0, 1}, {3, 0, 3}, {4, 0, 3}},
       {5, 3, 4}},
      {"a whole state the authority does not vouch for",
       {{5, 0, 3}, {6, 0, 2}, {4, 0, 3, 9}, {6, 2, 3}},
       {5, 6},
       {4}},
      {"a newer transfer after the one in progress lost a piece", {{1, 0, 3}, {2, 0, 2}, {3, 0, 3}, {2, 2, 3}}, {1, 3}},
      {"a whole state that waits for its proof", {{5, 0, 3}, {3, 0, 3}, {6, 0, 3}}, {5, 6}, {}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatePieceAssembler a;
    std::vector<std::uint32_t> taken, refused;
    for (const Step& step : c.steps) {
      const Transfer t = make_transfer(step.id, 3000, step.seed != 0 ? step.seed : static_cast<std::uint8_t>(step.id));
      for (std::size_t i = step.first; i < step.end; ++i) EXPECT_TRUE(add(a, nth(t, i))) << step.id << " piece " << i;
      if (const auto whole = a.take(vouching(c.wait))) {
        EXPECT_EQ(whole->bytes, make_transfer(whole->transfer_id, 3000, static_cast<std::uint8_t>(whole->transfer_id)).state);
        taken.push_back(whole->transfer_id);
      }
      if (a.refused_unproven()) refused.push_back(a.refused_unproven()->transfer_id);
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(refused, c.refused);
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
