/*
 * Pins the byte layouts and limits of the game-frame codecs: header, input batch, frame report,
 * authority frame, cold-boot message, state piece and session id text. The table tests mostly
 * start from accepted bytes and change one thing per row, so that a refusal has one cause, and
 * they put accepted values right beside refused ones. Encoders are held to the same rules as
 * decoders and return 0 for an invalid value or a buffer one byte too small. Expected bytes are
 * written out by hand in several places, so a mistake shared by encoder and decoder still shows.
 */
#include <gtest/gtest.h>

#include <functional>

#include "online/game_frame.h"
#include "tests/online/wire_fixtures.h"

using namespace velk;
using namespace wiretest;

namespace {
namespace game_frame_test {

// The cold-boot test expects a nonce and a check word that depend on this value, so changing it
// means changing those bytes too.
constexpr std::uint64_t kSession = 0xFEDCBA9876543210ull;

TEST(GameFrame, HeaderAcceptsAndRefuses) {
  // 32 header bytes and 20 payload bytes make the 52 checked below. Rows that don't touch the type
  // keep the input type.
  const Bytes good = frame_bytes(header(kFrameTypeInput, kSession, 2, 5), Bytes(20, 1));
  ASSERT_EQ(good.size(), 52u);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
    bool accepted;
  };
  // Offsets used here are 0 for the magic, 4 version, 6 type, 7 flags, 28 payload length and 30
  // seat. The two payload-limit rows also resize the frame, so that the limit decides and not a
  // length mismatch. Seat 0xFFFF depends on the type: types 1 and 3 take it and type 5 doesn't,
  // while seat 16 is refused even for type 3.
  const Case cases[] = {
      {"well formed", [](Bytes&) {}, true},
      {"31 bytes", [](Bytes& b) { b.resize(31); }, false},
      {"wrong magic", [](Bytes& b) { b[0] = 'W'; }, false},
      {"version 2", [](Bytes& b) { put_u16(b, 4, 2); }, false},
      {"type 0", [](Bytes& b) { b[6] = 0; }, false},
      {"type 10", [](Bytes& b) { b[6] = 10; }, true},
      {"type 11", [](Bytes& b) { b[6] = 11; }, false},
      {"flags 7", [](Bytes& b) { b[7] = 7; }, true},
      {"flags 8", [](Bytes& b) { b[7] = 8; }, false},
      {"payload length 1,168", [](Bytes& b) { b.resize(32 + 1168); put_u16(b, 28, 1168); }, true},
      {"payload length 1,169", [](Bytes& b) { b.resize(32 + 1169); put_u16(b, 28, 1169); }, false},
      {"one byte short", [](Bytes& b) { b.pop_back(); }, false},
      {"one byte long", [](Bytes& b) { b.push_back(0); }, false},
      {"seat 15", [](Bytes& b) { put_u16(b, 30, 15); }, true},
      {"seat 16", [](Bytes& b) { put_u16(b, 30, 16); }, false},
      {"seat 0xFFFF, type 5", [](Bytes& b) { put_u16(b, 30, 0xFFFF); }, false},
      {"seat 0xFFFF, type 1", [](Bytes& b) { put_u16(b, 30, 0xFFFF); b[6] = 1; }, true},
      {"seat 0xFFFF, type 3", [](Bytes& b) { put_u16(b, 30, 0xFFFF); b[6] = 3; }, true},
      {"seat 16, type 3", [](Bytes& b) { put_u16(b, 30, 16); b[6] = 3; }, false},
  };
  for (const Case& c : cases) {
    // Each row works on a fresh copy, so changes don't add up from row to row.
    Bytes b = good;
    c.mutate(b);
    const Exact x(b);
    EXPECT_EQ(decode_game_frame(x.data(), x.size()).has_value(), c.accepted) << c.name;
  }
  // A null pointer is refused even when the length claims a whole header.
  EXPECT_FALSE(decode_game_frame(nullptr, 32));

  const auto h = decode_game_frame(good.data(), good.size());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, kFrameTypeInput);
  EXPECT_EQ(h->flags, 5);
  EXPECT_EQ(h->session_id, kSession);
  // The 7 isn't passed in this test; it comes from the header() fixture.
  EXPECT_EQ(h->sequence, 7u);
  EXPECT_EQ(h->payload_length, 20);
  EXPECT_EQ(h->sender_seat, 2);

  // The encoder refuses an invalid header and a short buffer.
  std::uint8_t out[32];
  GameFrameHeader bad = *h;
  // 0xFFFF isn't allowed on an input frame, so the encoder must refuse what the decoder would.
  bad.sender_seat = 0xFFFF;
  EXPECT_EQ(encode_game_frame(bad, out, 32), 0u);
  EXPECT_EQ(encode_game_frame(*h, out, 31), 0u);
  EXPECT_EQ(encode_game_frame(*h, out, 32), 32u);
}

// Builds a batch by hand, without the encoder: version 1, seat, count, a reserved zero, the first
// tick at 4, then 4 bytes per entry for buttons, x and y. It doesn't check its arguments, which
// lets the tests ask for seat 16 or count 0.
Bytes batch_bytes(std::uint8_t seat, std::uint8_t count, std::uint32_t first = 100) {
  Bytes b = {1, seat, count, 0};
  b.resize(8 + 4 * std::size_t{count});
  put_u32(b, 4, first);
  for (std::size_t i = 0; i < count; ++i) {
    put_u16(b, 8 + 4 * i, static_cast<std::uint16_t>(0x1000 + i));
    // x climbs from -127 while y falls from 127, so swapped axes or entries show up. Entry 1 is
    // 0x1001, -126, 126, as expected further down.
    b[10 + 4 * i] = static_cast<std::uint8_t>(-127 + int(i));
    b[11 + 4 * i] = static_cast<std::uint8_t>(127 - int(i));
  }
  return b;
}

TEST(GameFrame, InputBatch) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  };
  // The count still says 3, which needs 8 + 4 * 3 = 20 bytes, but 16 are left.
  Bytes three_in_16 = batch_bytes(0, 3);
  three_in_16.resize(16);
  Bytes bad_version = batch_bytes(0, 1);
  bad_version[0] = 2;
  Bytes bad_reserved = batch_bytes(0, 1);
  bad_reserved[3] = 1;
  // Its 140 bytes agree with a count of 33, so the limit of 32 entries has to cause the refusal.
  Bytes count_33 = batch_bytes(0, 32);
  count_33[2] = 33;
  count_33.resize(8 + 4 * 33);
  // The size must equal 8 + 4 * count exactly: two entries pass in 16 bytes and fail in 20.
  const Case cases[] = {
      {"one entry", batch_bytes(0, 1), true},
      {"32 entries", batch_bytes(3, 32), true},
      {"seat 15", batch_bytes(15, 4), true},
      {"seat 16", batch_bytes(16, 4), false},
      {"33 entries", count_33, false},
      {"no entries", batch_bytes(0, 0), false},
      {"2 entries in 16 bytes", batch_bytes(0, 2), true},
      {"3 entries in 16 bytes", three_in_16, false},
      {"2 entries in 20 bytes", [] { Bytes b = batch_bytes(0, 2); b.resize(20); return b; }(), false},
      {"version 2", bad_version, false},
      {"reserved byte", bad_reserved, false},
      {"7 bytes", Bytes(7, 1), false},
  };
  for (const Case& c : cases) {
    const Exact x(c.bytes);
    EXPECT_EQ(decode_input_batch(x.data(), x.size()).has_value(), c.accepted) << c.name;
  }
  // A first tick with the top bit set has to survive as an unsigned number.
  const Bytes b = batch_bytes(3, 2, 0x80000005u);
  const auto batch = decode_input_batch(b.data(), b.size());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->seat, 3);
  EXPECT_EQ(batch->count, 2);
  EXPECT_EQ(batch->first_tick, 0x80000005u);
  EXPECT_EQ(batch->entries[1], (SeatInput{0x1001, -126, 126}));

  std::uint8_t out[8 + 4 * 32];
  // Two entries need 16 bytes, so 15 is one too few.
  EXPECT_EQ(encode_input_batch(*batch, out, 15), 0u);
  ASSERT_EQ(encode_input_batch(*batch, out, 16), 16u);
  EXPECT_EQ(Bytes(out, out + 16), b);
  InputBatch bad = *batch;
  bad.seat = 16;
  EXPECT_EQ(encode_input_batch(bad, out, sizeof out), 0u);
  // Starts again from the good batch, so that the seat changed above can't be what causes the next
  // refusal.
  bad = *batch;
  bad.count = 33;
  EXPECT_EQ(encode_input_batch(bad, out, sizeof out), 0u);
  bad.count = 0;
  EXPECT_EQ(encode_input_batch(bad, out, sizeof out), 0u);

  // The input word packs buttons low, then x, then y.
  EXPECT_EQ(pack_input_word(SeatInput{0xBEEF, -1, 2}), 0x02FFBEEFu);
  EXPECT_EQ(unpack_input_word(0x02FFBEEFu), (SeatInput{0xBEEF, -1, 2}));
}

TEST(GameFrame, FrameReport) {
  std::uint8_t out[12];
  ASSERT_EQ(encode_frame_report(0x01020304, 0, out, sizeof out), 12u);
  // Version, kind and two reserved zeros come first, then the frame number and the checksum, both
  // with the high byte first.
  EXPECT_EQ(Bytes(out, out + 12), (Bytes{1, 1, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(encode_frame_report(1, 2, out, 11), 0u);
  const auto r = decode_frame_report(out, 12);
  ASSERT_TRUE(r);  // checksum 0 is valid: nothing to compare
  EXPECT_EQ(*r, (FrameReport{0x01020304, 0}));

  Bytes b(out, out + 12);
  // The first four bytes are fixed, so a flipped bit in any of them must be refused. The frame
  // number and checksum behind them have no forbidden value to test.
  for (std::size_t at : {0, 1, 2, 3}) {
    Bytes m = b;
    m[at] ^= 0x10;
    EXPECT_FALSE(decode_frame_report(m.data(), m.size())) << at;
  }
  b.push_back(0);
  const Exact x13(b);
  EXPECT_FALSE(decode_frame_report(x13.data(), 13));
  EXPECT_FALSE(decode_frame_report(x13.data(), 11));
}

TEST(GameFrame, AuthorityFrame) {
  AuthorityFrame f;
  // Seats 0, 1 and 3 are in M1, and exactly those get inputs; seat 2 has to stay zero for the
  // frame to encode.
  f.m1 = 0b1011;
  f.m2 = 0b0011;
  f.m3 = 0b0001;
  f.tick = 90;
  f.state_digest = 0x1122334455667788ull;
  f.state_word = 0xCAFEF00D;
  f.inputs[0] = {0x8000, 10, -10};
  f.inputs[1] = {0x0001, 0, 0};
  f.inputs[3] = {0x0200, -127, 127};
  Bytes good(40);
  ASSERT_EQ(encode_authority_frame(f, good.data(), good.size()), 40u);
  const auto back = decode_authority_frame(good.data(), good.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);

  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
    bool accepted;
  };
  // Inputs start at 24 with 4 bytes per seat, so 24 + 8 + 3 is the last byte of seat 2. The "M1 0"
  // row also clears M2, M3 and the inputs, leaving the empty M1 as the cause. "M1 16" sets bit 4,
  // beyond the four seats. The last two rows write the same input byte, and the M1 bit alone
  // decides.
  const Case cases[] = {
      {"well formed", [](Bytes&) {}, true},
      {"41 bytes", [](Bytes& b) { b.push_back(0); }, false},
      {"39 bytes", [](Bytes& b) { b.pop_back(); }, false},
      {"version 1", [](Bytes& b) { b[0] = 1; }, false},
      {"kind 1", [](Bytes& b) { b[1] = 1; }, false},
      {"M1 0", [](Bytes& b) { b[2] = 0; b[3] = 0; b[4] = 0; for (int i = 24; i < 40; ++i) b[i] = 0; }, false},
      {"M1 16", [](Bytes& b) { b[2] = 16 | 0b1011; }, false},
      {"M2 0", [](Bytes& b) { b[3] = 0; b[4] = 0; }, true},
      {"M2 outside M1", [](Bytes& b) { b[3] = 0b0111; }, false},
      {"M3 outside M2", [](Bytes& b) { b[4] = 0b1000; }, false},
      {"reserved", [](Bytes& b) { b[6] = 1; }, false},
      {"entry 2 set, M1 bit 2 clear", [](Bytes& b) { b[24 + 8 + 3] = 1; }, false},
      {"entry 2 set with M1 bit 2", [](Bytes& b) { b[2] = 0b1111; b[24 + 8 + 3] = 1; }, true},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.mutate(b);
    const Exact x(b);
    EXPECT_EQ(decode_authority_frame(x.data(), x.size()).has_value(), c.accepted) << c.name;
  }

  std::uint8_t out[40];
  EXPECT_EQ(encode_authority_frame(f, out, 39), 0u);
  AuthorityFrame bad = f;
  // Seat 2 isn't in M1, so even an x of 1 with no buttons is refused.
  bad.inputs[2] = {0, 1, 0};
  EXPECT_EQ(encode_authority_frame(bad, out, 40), 0u);
  bad = f;
  // Bit 2 lies outside M2 (0b0011), which breaks the nesting of the masks.
  bad.m3 = 0b0100;
  EXPECT_EQ(encode_authority_frame(bad, out, 40), 0u);
}

TEST(GameFrame, ColdBootMessage) {
  const std::uint32_t nonce = cold_boot_nonce(kSession);
  EXPECT_EQ(nonce, 0xDEC3CADCu);
  const ColdBootMessage offer{kColdBootSeedOffer, 0x12345678u, nonce, kColdBootExtendedVisibility};
  Bytes good(18);
  ASSERT_EQ(encode_cold_boot_message(offer, good.data(), good.size()), 18u);
  // The order is version 2, the step, then seed, nonce, settings and check word as 4 bytes each,
  // high byte first. The check word fills the last four bytes.
  EXPECT_EQ(good, (Bytes{0x02, 0x02, 0x12, 0x34, 0x56, 0x78, 0xDE, 0xC3, 0xCA, 0xDC, 0x00, 0x00, 0x00, 0x01, 0x20,
                         0x94, 0x7D, 0x50}));
  const auto back = decode_cold_boot_message(good.data(), good.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, offer);

  // A field changed needs its own check word; an unknown setting is refused even with one.
  const auto with_check = [](Bytes b) {
    // Recomputes the check word at 14 from the nonce at 6, the step at 1, the seed at 2 and the
    // settings at 10. It works on a copy and returns it.
    wiretest::put_u32(b, 14, cold_boot_check_word(wiretest::get_u32(b, 6), b[1], wiretest::get_u32(b, 2),
                                                  wiretest::get_u32(b, 10)));
    return b;
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
  };
  // Rows that change the step, seed, nonce or settings leave the old check word in place, which
  // must give them away. The unknown setting turns the settings word into 0x00000101 and gets a
  // matching check word, so the setting itself is what is refused.
  const Case refused[] = {
      {"17 bytes", [](Bytes& b) { b.pop_back(); }},
      {"19 bytes", [](Bytes& b) { b.push_back(0); }},
      {"version 1", [](Bytes& b) { b[0] = 1; }},
      {"another seed", [](Bytes& b) { b[5] ^= 1; }},
      {"another nonce", [](Bytes& b) { b[9] ^= 0x80; }},
      {"another settings word", [](Bytes& b) { b[13] ^= 1; }},
      {"another check word", [](Bytes& b) { b[17] ^= 1; }},
      {"another step", [](Bytes& b) { b[1] = kColdBootSeedAccepted; }},
      {"an unknown setting", [&](Bytes& b) { b[12] = 1, b = with_check(b); }},
  };
  for (const Case& c : refused) {
    Bytes b = good;
    c.mutate(b);
    const Exact x(b);
    EXPECT_FALSE(decode_cold_boot_message(x.data(), x.size())) << c.name;
  }
  // Steps 1..4 only, each with its own check word; an unknown setting is not encoded.
  for (int step = 0; step <= 5; ++step) {
    const bool valid = step >= 1 && step <= 4;
    std::uint8_t out[18];
    const ColdBootMessage m{static_cast<std::uint8_t>(step), 7, nonce};
    EXPECT_EQ(encode_cold_boot_message(m, out, sizeof out), valid ? 18u : 0u) << step;
    Bytes b = good;
    b[1] = static_cast<std::uint8_t>(step);
    EXPECT_EQ(decode_cold_boot_message(with_check(b).data(), b.size()).has_value(), valid) << step;
  }
  std::uint8_t out[18];
  EXPECT_EQ(encode_cold_boot_message(offer, out, 17), 0u);
  // A settings word of 2 is unknown, so the encoder refuses it although the step and the buffer
  // are fine.
  EXPECT_EQ(encode_cold_boot_message({kColdBootHello, 7, nonce, 2}, out, sizeof out), 0u);
}

TEST(GameFrame, StatePiece) {
  const Bytes data(1136, 0x77);
  StatePiece p;
  p.transfer_id = 5;
  p.tick = 60;
  p.state_digest = 0xABCDEF0123456789ull;
  p.total_size = 3000;
  p.offset = 1136;
  p.length = 1136;
  p.bytes = data.data();
  Bytes good(32 + 1136);
  ASSERT_EQ(encode_state_piece(p, good.data(), good.size()), good.size());

  struct Case {
    const char* name;
    std::uint32_t total, offset;
    std::uint16_t n;
    bool ok;
  };
  // A piece may end exactly at the total: 1864 + 1136 = 3000 passes and 1865 gives 3001. In the
  // last row the sum cut to 32 bits would be 880, which looks smaller than the total, so a check
  // based on that sum would let it through.
  const Case cases[] = {
      {"middle piece", 3000, 1136, 1136, true},
      {"ends at the total", 3000, 1864, 1136, true},
      {"one past the total", 3000, 1865, 1136, false},
      {"offset at the total", 3000, 3000, 1, false},
      {"total 0", 0, 0, 1, false},
      {"1,137 bytes", 5000, 0, 1137, false},
      {"no bytes", 3000, 0, 0, false},
      {"offset + n wraps 32 bits", 0xFFFFFFFFu, 0xFFFFFF00u, 1136, false},
  };
  for (const Case& c : cases) {
    // Fields without a rule, such as the transfer id and tick, simply keep the 0x77 filler.
    // Version, kind, reserved bytes, total, offset and length are set explicitly.
    Bytes b(32 + c.n, 0x77);
    b[0] = 1;
    b[1] = 3;
    b[2] = b[3] = b[30] = b[31] = 0;
    put_u32(b, 20, c.total);
    put_u32(b, 24, c.offset);
    put_u16(b, 28, c.n);
    const Exact x(b);
    EXPECT_EQ(decode_state_piece(x.data(), x.size()).has_value(), c.ok) << c.name;
    // Runs the same row through the encoder, so both directions have to agree on the limits.
    StatePiece q = p;
    q.total_size = c.total;
    q.offset = c.offset;
    q.length = c.n;
    const Bytes src(c.n, 0x77);
    q.bytes = src.data();
    Bytes out(32 + c.n);
    EXPECT_EQ(encode_state_piece(q, out.data(), out.size()) != 0, c.ok) << c.name;
  }
  struct Mutation {
    const char* name;
    std::function<void(Bytes&)> mutate;
  };
  // The last two rows before "31 bytes" change the real size while the length field stays at 1136,
  // so the two must match exactly.
  const Mutation refused[] = {
      {"version", [](Bytes& b) { b[0] = 2; }},
      {"kind", [](Bytes& b) { b[1] = 2; }},
      {"reserved at 2", [](Bytes& b) { b[2] = 1; }},
      {"reserved at 31", [](Bytes& b) { b[31] = 1; }},
      {"length short", [](Bytes& b) { b.pop_back(); }},
      {"length long", [](Bytes& b) { b.push_back(0); }},
      {"31 bytes", [](Bytes& b) { b.resize(31); }},
  };
  for (const Mutation& m : refused) {
    Bytes b = good;
    m.mutate(b);
    const Exact x(b);
    EXPECT_FALSE(decode_state_piece(x.data(), x.size())) << m.name;
  }
  const auto back = decode_state_piece(good.data(), good.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->transfer_id, 5u);
  EXPECT_EQ(back->tick, 60u);
  EXPECT_EQ(back->state_digest, p.state_digest);
  // The decoded piece points into the input instead of holding a copy, so the input has to outlive
  // it.
  EXPECT_EQ(back->bytes, good.data() + 32);

  std::uint8_t out[32 + 1136];
  EXPECT_EQ(encode_state_piece(p, out, sizeof out - 1), 0u);
  // A null source with a non-zero length must be refused, not read.
  p.bytes = nullptr;
  EXPECT_EQ(encode_state_piece(p, out, sizeof out), 0u);
}

TEST(GameFrame, SessionIdText) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // Exactly 16 hex digits of either case are accepted. The rows with "0x" and a leading space are
  // 16 characters long, so they fail on the character and not the length. Zero is a valid id,
  // which is why failure is an empty optional and not 0.
  const Case cases[] = {
      {"0123456789abcdef", 0x0123456789ABCDEFull},
      {"FEDCBA9876543210", 0xFEDCBA9876543210ull},
      {"aBcDeF0123456789", 0xABCDEF0123456789ull},
      {"0000000000000000", 0},
      {"ffffffffffffffff", ~0ull},
      {"0123456789abcde", std::nullopt},
      {"0123456789abcdef0", std::nullopt},
      {"0123456789abcdeg", std::nullopt},
      {"0123456789abcdeG", std::nullopt},
      {"0x23456789abcdef", std::nullopt},
      {" 123456789abcdef", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(parse_session_id(text), c.value) << c.text;
  }
  EXPECT_EQ(format_session_id(0xABCDEF0123456789ull), "abcdef0123456789");
  // Small values are padded with zeros to 16 digits; without that the text couldn't be parsed
  // back.
  EXPECT_EQ(format_session_id(1), "0000000000000001");
  EXPECT_FALSE(parse_session_id(nullptr, 16));
}

}  // namespace game_frame_test
}  // namespace
