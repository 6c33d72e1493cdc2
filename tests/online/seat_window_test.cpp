/*
 * Checks the frames that carry a seat's inputs and the per-seat window of recent ticks they are
 * merged into. input_frame builds wire bytes with the real encoder and merge decodes them into a
 * window, so the two directions are tested against each other. The cases go from byte layout and
 * refusals, through stale, repeated and wrapping frames, to inputs recorded locally or prefilled
 * as neutral. Steps of the merge test share one window, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "online/game_frame.h"
#include "online/seat_window.h"
#include "tests/online/wire_fixtures.h"

using namespace velk;
using namespace wiretest;

namespace {
namespace seat_window_test {

constexpr std::uint64_t kSession = 0x00000000CAFE0001ull;

// The seat is given twice, for the frame header and for the batch inside it, so that a test can
// make them disagree. The buffer has room for 32 inputs, the most one frame takes, and is then cut
// to the encoded length. A refused encode fails the expectation but still returns, with an empty
// frame.
Bytes input_frame(std::uint16_t header_seat, std::uint8_t batch_seat, std::uint32_t sequence, std::uint32_t first,
                  std::vector<std::uint32_t> inputs, std::optional<OriginPair> origin = std::nullopt,
                  std::uint64_t session = kSession) {
  Bytes out(kGameFrameHeaderSize + 8 + 4 * 32);
  const std::size_t n = encode_input_frame(out.data(), out.size(), session, header_seat, sequence, first, batch_seat,
                                           inputs.data(), inputs.size(), origin);
  EXPECT_NE(n, 0u);
  out.resize(n);
  return out;
}

// Decodes against kSession and the seat the frame is expected to come from; the result is the
// decoder's own verdict.
bool merge(SeatFrameWindow& w, const Bytes& frame, std::uint16_t seat) {
  const Exact x(frame);
  return decode_input_frame(w, x.data(), x.size(), kSession, seat);
}

TEST(SeatFrameWindow, EncodesInputFrames) {
  // The low 16 bits are the first field and the two bytes above them are signed: 0x7F810010 splits
  // into 0x0010, 0x81 = -127 and 0x7F = 127.
  const std::uint32_t inputs[] = {0x7F810010u, 0x00000001u};
  std::uint8_t out[kGameFrameHeaderSize + 8 + 4 * 32];
  const std::size_t n =
      encode_input_frame(out, sizeof out, kSession, 1, 42, 1000, 1, inputs, 2, OriginPair{5, 6});
  // A 32-byte header, 8 bytes before the inputs and two inputs of 4 bytes make 48.
  ASSERT_EQ(n, 32u + 8 + 8);
  const auto h = decode_game_frame(out, n);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, kFrameTypeInput);
  EXPECT_EQ(h->flags, 5);
  EXPECT_EQ(h->sequence, 42u);
  EXPECT_EQ(h->word_a, 5u);
  EXPECT_EQ(h->word_b, 6u);
  EXPECT_EQ(h->sender_seat, 1);
  const auto batch = decode_input_batch(out + 32, n - 32);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->first_tick, 1000u);
  EXPECT_EQ(batch->entries[0], (SeatInput{0x0010, -127, 127}));
  EXPECT_EQ(pack_input_word(batch->entries[1]), 1u);

  const std::size_t plain = encode_input_frame(out, sizeof out, kSession, 1, 42, 1000, 1, inputs, 2);
  // The origin pair lives in the fixed header, so leaving it out does not shorten the frame. Its
  // absence shows in the flags, 4 instead of 5, and in zeroed words. The buffer is reused on
  // purpose: leftovers of the pair 5, 6 would be seen here.
  ASSERT_EQ(plain, n);
  EXPECT_EQ(out[7], 4);
  EXPECT_EQ(std::memcmp(out + 20, "\0\0\0\0\0\0\0\0", 8), 0);

  // A refusal is a length of 0. The buffer is first one byte short of the 48 needed, then too
  // small even for the header; after that come a batch seat past 3, no inputs, and 33 inputs.
  EXPECT_EQ(encode_input_frame(out, n - 1, kSession, 1, 42, 1000, 1, inputs, 2), 0u);
  EXPECT_EQ(encode_input_frame(out, 31, kSession, 1, 42, 1000, 1, inputs, 2), 0u);
  EXPECT_EQ(encode_input_frame(out, sizeof out, kSession, 1, 42, 1000, 4, inputs, 2), 0u);
  EXPECT_EQ(encode_input_frame(out, sizeof out, kSession, 1, 42, 1000, 1, inputs, 0), 0u);
  const std::uint32_t many[33] = {};
  EXPECT_EQ(encode_input_frame(out, sizeof out, kSession, 1, 42, 1000, 1, many, 33), 0u);
  EXPECT_EQ(encode_input_frame(out, sizeof out, kSession, 16, 42, 1000, 1, inputs, 2), 0u);  // invalid header seat
}

TEST(SeatFrameWindow, RefusesFramesOfTheWrongSeatOrSession) {
  std::vector<std::uint32_t> in = {1, 2, 3};
  // Built for the expected session, so that the session is not what gets it refused.
  Bytes report = frame_bytes(header(kFrameTypeReport, kSession, 1), Bytes(12, 0));
  struct Case {
    const char* name;
    Bytes frame;
    std::uint16_t expected_seat;
    bool ok;
  };
  // The header seat, the batch seat and the expected seat must all agree. The seat 4 row keeps 3
  // in the batch because the encoder refuses a 4 there, so it fails on the mismatch; the range
  // itself is tested after the loop.
  const Case cases[] = {
      {"seat 1", input_frame(1, 1, 1, 10, in), 1, true},
      {"seat 3", input_frame(3, 3, 1, 10, in), 3, true},
      {"seat 4", input_frame(4, 3, 1, 10, in), 4, false},
      {"header seat is not the source", input_frame(2, 1, 1, 10, in), 1, false},
      {"batch seat is not the source", input_frame(1, 2, 1, 10, in), 1, false},
      {"other session", input_frame(1, 1, 1, 10, in, std::nullopt, kSession + 1), 1, false},
      {"not an input frame", report, 1, false},
      {"truncated", truncated(input_frame(1, 1, 1, 10, in), 1), 1, false},
  };
  for (const Case& c : cases) {
    SeatFrameWindow w;
    EXPECT_EQ(merge(w, c.frame, c.expected_seat), c.ok) << c.name;
    if (!c.ok) {
      // A refused frame must leave no trace in any seat, not even the inputs that came before the
      // fault.
      for (std::size_t s = 0; s < 4; ++s) EXPECT_FALSE(w.latest_tick(s)) << c.name;
    }
  }
  // A batch for seat 4 cannot even be built; on the wire it is refused.
  Bytes seat4 = input_frame(1, 1, 1, 10, in);
  // Byte 1 after the header is the batch's seat and offset 30 is the header's. Both become 4,
  // matching the expected seat, so only the range 0..3 is left as a ground for refusal.
  seat4[32 + 1] = 4;
  put_u16(seat4, 30, 4);
  SeatFrameWindow w;
  EXPECT_FALSE(merge(w, seat4, 4));
}

TEST(SeatFrameWindow, MergesStaleAndWrappingFrames) {
  SeatFrameWindow w;
  // Ticks 62 to 65 go to slot tick % 64, that is 62, 63, 0 and 1. Each entry keeps its full tick,
  // which is how a look-up tells tick 64 from tick 0.
  ASSERT_TRUE(merge(w, input_frame(1, 1, 5, 62, {0xA, 0xB, 0xC, 0xD}), 1));
  EXPECT_EQ(w.seats[1].entries[62].tick, 62u);
  EXPECT_EQ(w.seats[1].entries[63].input, 0xBu);
  EXPECT_EQ(w.seats[1].entries[0].tick, 64u);
  EXPECT_EQ(w.seats[1].entries[1].input, 0xDu);
  EXPECT_EQ(w.input_at_tick(1, 64), 0xCu);
  EXPECT_EQ(w.input_at_tick(1, 0), std::nullopt);  // slot 0 holds tick 64
  EXPECT_EQ(w.latest_tick(1), 65u);
  EXPECT_EQ(w.latest_input(1), 0xDu);
  EXPECT_EQ(w.seats[1].entries[1].sequence, 5u);
  EXPECT_FALSE(w.origin_pair(1));

  // The same sequence again: valid, changes nothing.
  const SeatFrameWindow before = w;
  ASSERT_TRUE(merge(w, input_frame(1, 1, 5, 66, {0xE}, OriginPair{1, 2}), 1));
  // An older sequence is ignored in the same way. True means that the frame was well formed, not
  // that its inputs were stored.
  ASSERT_TRUE(merge(w, input_frame(1, 1, 4, 66, {0xE}), 1));
  EXPECT_TRUE(before == w);

  // A newer frame repeating older ticks keeps the latest tick; an origin pair is taken.
  ASSERT_TRUE(merge(w, input_frame(1, 1, 6, 60, {0x1, 0x2}, OriginPair{7, 8}), 1));
  EXPECT_EQ(w.latest_tick(1), 65u);
  // The frame starts at tick 60, so its second input belongs to 61.
  EXPECT_EQ(w.input_at_tick(1, 61), 0x2u);
  EXPECT_EQ(w.origin_pair(1), (OriginPair{7, 8}));
  ASSERT_TRUE(merge(w, input_frame(1, 1, 7, 66, {0x3}), 1));
  EXPECT_EQ(w.origin_pair(1), (OriginPair{7, 8}));  // kept from the earlier frame

  // Input at t + 64 after only t was written reads as missing.
  EXPECT_EQ(w.input_at_tick(1, 66 + 64), std::nullopt);
  // Ticks 66 and 130 share slot 2, and the failed look-up of 130 leaves the entry for 66 in place.
  EXPECT_EQ(w.input_at_tick(1, 66), 0x3u);

  // Look-ups outside seats 0..3 give nothing; other seats are untouched.
  EXPECT_FALSE(w.latest_tick(4));
  EXPECT_FALSE(w.input_at_tick(4, 66));
  EXPECT_FALSE(w.latest_input(0));
}

TEST(SeatFrameWindow, OwnInputsAndNeutralPrefill) {
  SeatFrameWindow w;
  // The arguments are seat, tick, sequence and input word; the sequence is also kept as the seat's
  // last one.
  w.record_own_input(0, 300, 9, 0x1234);
  EXPECT_EQ(w.input_at_tick(0, 300), 0x1234u);
  EXPECT_EQ(w.latest_tick(0), 300u);
  EXPECT_EQ(w.seats[0].last_sequence, 9u);
  w.record_own_input(4, 300, 9, 1);  // ignored

  struct Case {
    std::uint32_t t;
    std::size_t seats;
    std::uint32_t first, last;  // frame-tagged ticks filled (first > last: none)
  };
  // The filled range runs from the larger of 4 and t - 2 up to t + 4: t = 2 gives 4..6 and t = 10
  // gives 8..14. Six seats are cut to the four that exist, and a t close to the 32-bit limit fills
  // nothing.
  const Case cases[] = {
      {0, 2, 4, 4}, {1, 2, 4, 5}, {2, 2, 4, 6}, {10, 2, 8, 14}, {10, 6, 8, 14}, {0xFFFFFFFEu, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SeatFrameWindow p;
    p.prefill_neutral(c.t, c.seats);
    for (std::size_t s = 0; s < 4; ++s) {
      const bool filled = s < c.seats && c.first <= c.last;
      for (std::uint32_t j = 0; j < 64; ++j) {
        const bool want = filled && j >= c.first && j <= c.last;
        // Ticks carrying the frame tag and plain poll ticks are separate numberings, so the same j
        // without the tag has to read as missing.
        EXPECT_EQ(p.input_at_tick(s, j | kFrameTaggedTick).has_value(), want) << c.t << " seat " << s << " j " << j;
        EXPECT_FALSE(p.input_at_tick(s, j)) << "poll tick " << j;
      }
      EXPECT_EQ(p.latest_tick(s).has_value(), filled) << c.t;
      if (filled) {
        EXPECT_EQ(p.latest_tick(s), c.last | kFrameTaggedTick) << c.t;
        EXPECT_EQ(p.latest_input(s), 0u) << c.t;
      }
    }
  }

  // After a prefill any peer frame applies, whatever its sequence.
  SeatFrameWindow p;
  p.prefill_neutral(10, 2);
  // Seat 1 was prefilled up to tagged tick 14, so tick 15 extends it by one and becomes the
  // latest.
  ASSERT_TRUE(merge(p, input_frame(1, 1, 1, 15 | kFrameTaggedTick, {0x77}), 1));
  EXPECT_EQ(p.input_at_tick(1, 15 | kFrameTaggedTick), 0x77u);
  EXPECT_EQ(p.latest_tick(1), 15 | kFrameTaggedTick);
}

}  // namespace seat_window_test
}  // namespace
