// Seeded random round trips: every record codec decodes what it encodes, and each encoder
// refuses exactly the values whose wire image its decoder refuses. Set VELK_WIRE_SEED to replay
// a failing seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "online/chunked_message.h"
#include "online/game_frame.h"
#include "online/relay_link.h"
#include "tests/online/wire_fixtures.h"

using namespace velk;
using namespace wiretest;

namespace {
namespace round_trip_test {

// Rounds per test, each drawing fresh random values; GameFrameHeader runs twice as many.
constexpr int kRounds = 400;

// Base 0 lets the variable be decimal or 0x hex, so a seed copied from a failure message works as
// printed. Text that is not a number gives seed 0.
std::uint64_t test_seed() {
  if (const char* s = std::getenv("VELK_WIRE_SEED")) return std::strtoull(s, nullptr, 0);
  return std::random_device{}();
}

// googletest builds a new fixture for each test, so without the variable every test gets a seed of
// its own. Values depend on the order of draws: adding, removing or moving one changes all that
// follow it, and an old failing seed then no longer leads to the same case.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { rng_.seed(seed_); }

  // Uniform in [lo, hi], or one of the edges lo, hi, lo + 1, hi - 1 a quarter of the time.
  std::uint64_t in(std::uint64_t lo, std::uint64_t hi) {
    if (rng_() % 4 == 0) {
      // The comparisons add or subtract 1 only when the range has room, so every edge stays inside
      // it: in(0, 5) picks from 0, 5, 1 and 4, while in(0, 0) can only give 0.
      const std::uint64_t edges[] = {lo, hi, lo + (hi > lo), hi - (hi > lo)};
      return edges[rng_() % 4];
    }
    // The standard does not fix how this distribution maps generator output, so a seed may replay
    // differently with another standard library.
    return lo + std::uniform_int_distribution<std::uint64_t>(0, hi - lo)(rng_);
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(rng_()); }
  std::uint64_t u64() { return rng_(); }
  // About one input in three comes from the zero word. The word is drawn before that choice, so a
  // call takes two draws either way.
  SeatInput input() {
    const std::uint32_t w = u32();
    return unpack_input_word(rng_() % 3 == 0 ? 0 : w);
  }
  Bytes bytes(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
    return b;
  }

  const std::uint64_t seed_ = test_seed();
  std::mt19937_64 rng_;
};

// The trace lasts until the enclosing block ends, so this belongs at the top of a test body, where
// each failure below it will print the seed.
#define SEED_TRACE SCOPED_TRACE(::testing::Message() << "VELK_WIRE_SEED=" << seed_)

TEST_F(RoundTrip, Envelope) {
  SEED_TRACE;
  for (int round = 0; round < kRounds; ++round) {
    const Bytes payload = bytes(in(0, 1201));
    RelayEnvelope e;
    e.kind = static_cast<std::uint8_t>(in(0, 5));
    e.session_id = u64();
    e.source_seat = static_cast<std::uint16_t>(in(0, 0xFFFF));
    e.destination_seat = static_cast<std::uint16_t>(in(0, 0xFFFF));
    e.payload = payload.data();
    e.payload_length = static_cast<std::uint16_t>(payload.size());
    // Sized to fit the 24 header bytes and the payload, so an encoder that returns 0 is refusing
    // the values and not the space.
    Bytes out(24 + payload.size());
    const std::size_t n = encode_relay_envelope(e, out.data(), out.size());

    Bytes raw(24 + payload.size());  // the same values written without any check
    put_u32(raw, 0, kRelayMagic);
    raw[4] = 1;
    raw[5] = e.kind;
    // The session id goes out as two words, high half first: 0x1122334455667788 puts 0x11223344 at
    // offset 8 and 0x55667788 at 12.
    put_u32(raw, 8, static_cast<std::uint32_t>(e.session_id >> 32));
    put_u32(raw, 12, static_cast<std::uint32_t>(e.session_id));
    put_u16(raw, 16, e.source_seat);
    put_u16(raw, 18, e.destination_seat);
    put_u16(raw, 20, e.payload_length);
    std::copy(payload.begin(), payload.end(), raw.begin() + 24);
    const Exact x(raw);
    const auto d = decode_relay_envelope(x.data(), x.size());
    // The heart of each round: the encoder's yes (a nonzero size) must match the decoder's verdict
    // on the unchecked image. No limits are spelled out here, so the test follows the codec if
    // both sides change together.
    ASSERT_EQ(n != 0, d.has_value()) << "kind " << int(e.kind) << " length " << payload.size();
    if (!d) continue;
    EXPECT_EQ(out, raw);
    EXPECT_EQ(d->kind, e.kind);
    EXPECT_EQ(d->session_id, e.session_id);
    EXPECT_EQ(d->source_seat, e.source_seat);
    EXPECT_EQ(d->destination_seat, e.destination_seat);
    EXPECT_EQ(Bytes(d->payload, d->payload + d->payload_length), payload);
  }
}

TEST_F(RoundTrip, GameFrameHeader) {
  SEED_TRACE;
  // A uniform 16-bit draw would hardly ever land on the small seats, so they are listed. The
  // modulo below must match the number of entries.
  const std::uint16_t seats[] = {0, 1, 15, 16, 17, 0xFFFE, 0xFFFF};
  for (int round = 0; round < kRounds * 2; ++round) {
    GameFrameHeader h;
    h.version = static_cast<std::uint16_t>(in(0, 2));
    h.type = static_cast<std::uint8_t>(in(0, 11));
    h.flags = static_cast<std::uint8_t>(in(0, 9));
    h.session_id = u64();
    h.sequence = u32();
    h.word_a = u32();
    h.word_b = u32();
    h.payload_length = static_cast<std::uint16_t>(in(0, 1170));
    h.sender_seat = seats[rng_() % 7];
    // The encoder is given only the header, but the buffer has room for the payload too. Those
    // bytes stay zero here and in raw, which lets the two be compared whole.
    Bytes out(32 + h.payload_length);
    const std::size_t n = encode_game_frame(h, out.data(), out.size());

    Bytes raw(32 + h.payload_length);
    put_u32(raw, 0, kGameFrameMagic);
    put_u16(raw, 4, h.version);
    raw[6] = h.type;
    raw[7] = h.flags;
    put_u32(raw, 8, static_cast<std::uint32_t>(h.session_id >> 32));
    put_u32(raw, 12, static_cast<std::uint32_t>(h.session_id));
    put_u32(raw, 16, h.sequence);
    put_u32(raw, 20, h.word_a);
    put_u32(raw, 24, h.word_b);
    put_u16(raw, 28, h.payload_length);
    put_u16(raw, 30, h.sender_seat);
    const Exact x(raw);
    const auto d = decode_game_frame(x.data(), x.size());
    ASSERT_EQ(n != 0, d.has_value()) << "type " << int(h.type) << " seat " << h.sender_seat;
    // The header check must agree as well, so three verdicts are held together: encoder, decoder
    // and game_frame_header_valid.
    ASSERT_EQ(game_frame_header_valid(h), d.has_value());
    if (!d) continue;
    EXPECT_EQ(*d, h);
    EXPECT_EQ(out, raw);
  }
}

TEST_F(RoundTrip, InputBatch) {
  SEED_TRACE;
  for (int round = 0; round < kRounds; ++round) {
    InputBatch b;
    b.seat = static_cast<std::uint8_t>(in(0, 17));
    b.count = static_cast<std::uint8_t>(in(0, 34));
    b.first_tick = u32();
    for (auto& e : b.entries) e = input();
    Bytes out(8 + 4 * 34);
    const std::size_t n = encode_input_batch(b, out.data(), out.size());

    // The image is as long as the count claims, even for counts above 32. Count 34 gives 144
    // bytes, the last two entries left zero because the loop below reads no entry past index 31.
    Bytes raw(8 + 4 * std::size_t{b.count});
    raw[0] = 1;
    raw[1] = b.seat;
    raw[2] = b.count;
    put_u32(raw, 4, b.first_tick);
    for (std::size_t i = 0; i < b.count && i < 32; ++i) {
      put_u16(raw, 8 + 4 * i, b.entries[i].buttons);
      raw[10 + 4 * i] = static_cast<std::uint8_t>(b.entries[i].stick_x);
      raw[11 + 4 * i] = static_cast<std::uint8_t>(b.entries[i].stick_y);
    }
    const Exact x(raw);
    const auto d = decode_input_batch(x.data(), x.size());
    ASSERT_EQ(n != 0, d.has_value()) << "seat " << int(b.seat) << " count " << int(b.count);
    if (!d) continue;
    // out is always sized for 34 entries, so only the n bytes written are compared.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), raw);
    EXPECT_EQ(d->seat, b.seat);
    EXPECT_EQ(d->count, b.count);
    EXPECT_EQ(d->first_tick, b.first_tick);
    for (std::size_t i = 0; i < b.count; ++i) EXPECT_EQ(d->entries[i], b.entries[i]) << i;
  }
}

TEST_F(RoundTrip, FrameReportAndAuthorityFrame) {
  SEED_TRACE;
  for (int round = 0; round < kRounds; ++round) {
    // Braces evaluate left to right, so the draws keep one order and a seed replays. At least a
    // quarter of the checksums are zero.
    const FrameReport r{u32(), rng_() % 4 == 0 ? 0 : u32()};
    std::uint8_t out[40];
    ASSERT_EQ(encode_frame_report(r.frame, r.checksum, out, 12), 12u);
    EXPECT_EQ(decode_frame_report(out, 12), r);

    AuthorityFrame f;
    f.m1 = static_cast<std::uint8_t>(in(0, 17));
    // Half the time m2 keeps only bits that m1 has, and m3 only bits of m2; independent draws
    // would seldom nest like that. With m1 = 6 and random low bits 3, m2 becomes 2.
    f.m2 = static_cast<std::uint8_t>(rng_() % 2 ? f.m1 & u32() : in(0, 17));
    f.m3 = static_cast<std::uint8_t>(rng_() % 2 ? f.m2 & u32() : in(0, 17));
    f.tick = u32();
    f.state_digest = u64();
    f.state_word = u32();
    // Where bit i of m1 is clear, the input is usually default, but one time in eight it is drawn
    // anyway, so both sides must also agree on that case.
    for (int i = 0; i < 4; ++i) f.inputs[i] = (f.m1 & (1 << i)) || rng_() % 8 == 0 ? input() : SeatInput{};
    const std::size_t n = encode_authority_frame(f, out, 40);

    Bytes raw(40);
    raw[0] = raw[1] = 2;
    raw[2] = f.m1;
    raw[3] = f.m2;
    raw[4] = f.m3;
    put_u32(raw, 8, f.tick);
    put_u32(raw, 12, static_cast<std::uint32_t>(f.state_digest >> 32));
    put_u32(raw, 16, static_cast<std::uint32_t>(f.state_digest));
    put_u32(raw, 20, f.state_word);
    for (int i = 0; i < 4; ++i) {
      put_u16(raw, 24 + 4 * i, f.inputs[i].buttons);
      raw[26 + 4 * i] = static_cast<std::uint8_t>(f.inputs[i].stick_x);
      raw[27 + 4 * i] = static_cast<std::uint8_t>(f.inputs[i].stick_y);
    }
    const auto d = decode_authority_frame(raw.data(), raw.size());
    ASSERT_EQ(n != 0, d.has_value()) << int(f.m1) << " " << int(f.m2) << " " << int(f.m3);
    if (!d) continue;
    EXPECT_EQ(*d, f);
    // out is never cleared and still holds the frame report from above, so a match requires the
    // encoder to write all 40 bytes, including the zeros at 5 to 7.
    EXPECT_EQ(Bytes(out, out + 40), raw);
  }
}

TEST_F(RoundTrip, StatePiece) {
  SEED_TRACE;
  for (int round = 0; round < kRounds; ++round) {
    StatePiece p;
    p.transfer_id = u32();
    p.tick = u32();
    p.state_digest = u64();
    p.total_size = static_cast<std::uint32_t>(rng_() % 2 ? in(0, 5000) : in(0, 0xFFFFFFFFu));
    // Half the offsets fall between 0 and one past total_size, around the end of the state. The
    // 1ull widens the sum, which would otherwise wrap to 0 for a total of 0xFFFFFFFF.
    p.offset = static_cast<std::uint32_t>(rng_() % 2 ? in(0, p.total_size + 1ull) : in(0, 0xFFFFFFFFu));
    p.length = static_cast<std::uint16_t>(in(0, 1137));
    const Bytes data = bytes(p.length);
    p.bytes = data.data();
    Bytes out(32 + p.length);
    const std::size_t n = encode_state_piece(p, out.data(), out.size());

    Bytes raw(32 + p.length);
    raw[0] = 1;
    raw[1] = 3;
    put_u32(raw, 4, p.transfer_id);
    put_u32(raw, 8, p.tick);
    put_u32(raw, 12, static_cast<std::uint32_t>(p.state_digest >> 32));
    put_u32(raw, 16, static_cast<std::uint32_t>(p.state_digest));
    put_u32(raw, 20, p.total_size);
    put_u32(raw, 24, p.offset);
    put_u16(raw, 28, p.length);
    std::copy(data.begin(), data.end(), raw.begin() + 32);
    const Exact x(raw);
    const auto d = decode_state_piece(x.data(), x.size());
    ASSERT_EQ(n != 0, d.has_value()) << p.total_size << " " << p.offset << " " << p.length;
    if (!d) continue;
    EXPECT_EQ(out, raw);
    EXPECT_EQ(d->transfer_id, p.transfer_id);
    EXPECT_EQ(d->tick, p.tick);
    EXPECT_EQ(d->state_digest, p.state_digest);
    EXPECT_EQ(d->total_size, p.total_size);
    EXPECT_EQ(d->offset, p.offset);
    EXPECT_EQ(Bytes(d->bytes, d->bytes + d->length), data);
  }
}

TEST_F(RoundTrip, ChunkHeaderAndSessionId) {
  SEED_TRACE;
  for (int round = 0; round < kRounds; ++round) {
    ChunkHeader c;
    c.message_id = u32();
    c.count = static_cast<std::uint16_t>(in(0, 66));
    c.index = static_cast<std::uint16_t>(in(0, 66));
    c.length = static_cast<std::uint16_t>(in(0, 1001));
    // A random word, not computed from the data: the header only has to carry it unchanged.
    c.hash = u32();
    const Bytes data = bytes(c.length);
    c.bytes = data.data();
    c.byte_count = data.size();
    Bytes out(14 + c.length);
    const bool written = c.write(out.data(), out.size());

    Bytes raw(14 + c.length);
    put_u32(raw, 0, c.message_id);
    put_u16(raw, 4, c.index);
    put_u16(raw, 6, c.count);
    put_u16(raw, 8, c.length);
    put_u32(raw, 10, c.hash);
    std::copy(data.begin(), data.end(), raw.begin() + 14);
    const Exact x(raw);
    const auto d = ChunkHeader::parse(x.data(), x.size());
    ASSERT_EQ(written, d.has_value()) << c.index << "/" << c.count << " length " << c.length;
    // A plain if instead of continue, because the session id check below has to run in refused
    // rounds too.
    if (d) {
      EXPECT_EQ(out, raw);
      EXPECT_EQ(d->message_id, c.message_id);
      EXPECT_EQ(d->index, c.index);
      EXPECT_EQ(d->count, c.count);
      EXPECT_EQ(d->hash, c.hash);
      EXPECT_EQ(Bytes(d->bytes, d->bytes + d->byte_count), data);
    }

    const std::uint64_t id = u64();
    std::string text = format_session_id(id);
    // Each letter is put in upper case at random, so parsing must accept mixed case and still
    // return the same id. The unsigned char cast is needed because toupper is undefined for
    // negative values.
    for (char& ch : text) {
      if (rng_() % 2) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(parse_session_id(text), id) << text;
  }
}

}  // namespace round_trip_test
}  // namespace
