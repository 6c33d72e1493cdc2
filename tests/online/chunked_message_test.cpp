/*
 * Checks how a message is cut into hashed chunks, turned into wire bytes and put together again.
 * The tests build chunk headers, write them into byte buffers, parse those buffers back and feed
 * the result to a reassembler, which holds one message at a time and reports it complete only once
 * no chunk is missing and the bytes hash to the announced value. The last test puts the same chunk
 * format behind a tag byte for the epoch state and also covers its acknowledgement. Refusals are
 * tested as closely as successes, often one byte or one index past a limit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "online/chunked_message.h"
#include "online/epoch_frames.h"
#include "tests/online/wire_fixtures.h"

using namespace velk;
using namespace wiretest;

namespace {
namespace chunked_message_test {

// 32 full chunks of 1,000 bytes and a last one of 328, so 33 chunks; the indices and masks below
// rest on this split.
constexpr std::size_t kEpochSize = 32328;

TEST(ChunkHeader, ParseAndWrite) {
  const Bytes payload(1000, 0xAB);
  ChunkHeader c;
  c.message_id = 0x01020304;
  c.index = 32;
  c.count = 33;
  c.length = 1000;
  c.hash = 0xDEADBEEF;
  c.bytes = payload.data();
  c.byte_count = payload.size();
  Bytes good(14 + 1000);
  ASSERT_TRUE(c.write(good.data(), good.size()));
  // Fields are big-endian: the id at offset 0, index at 4, count at 6, length at 8 and hash at 10.
  // The length 1000 is 0x03E8 and so appears as 03 E8.
  EXPECT_EQ(Bytes(good.begin(), good.begin() + 14),
            (Bytes{1, 2, 3, 4, 0, 32, 0, 33, 0x03, 0xE8, 0xDE, 0xAD, 0xBE, 0xEF}));
  // The capacity must be exactly 14 + length.
  std::vector<std::uint8_t> roomy(14 + 1000 + 1);
  EXPECT_FALSE(c.write(roomy.data(), roomy.size()));
  EXPECT_FALSE(c.write(roomy.data(), 14 + 999));

  struct Case {
    const char* name;
    std::uint16_t index, count, length;
    std::size_t extra;  // bytes behind the header beyond `length`
    bool ok;
  };
  const Case cases[] = {
      {"well formed", 32, 33, 1000, 0, true},
      {"empty chunk", 0, 1, 0, 0, true},
      {"count 64", 63, 64, 10, 0, true},
      {"count 65", 0, 65, 10, 0, false},
      {"count 0", 0, 0, 10, 0, false},
      {"index at count", 33, 33, 10, 0, false},
      {"length 1,001", 0, 1, 1001, 0, false},
      {"a byte more than the length", 0, 1, 10, 1, false},
  };
  // The payload is filled with 0x11 under an announced hash of 0, and the well formed cases still
  // parse: the parser checks the header's shape, not the hash, which covers the whole message and
  // can't be judged from one chunk.
  for (const Case& k : cases) {
    Bytes b(14 + k.length + k.extra, 0x11);
    put_u32(b, 0, 9);
    put_u16(b, 4, k.index);
    put_u16(b, 6, k.count);
    put_u16(b, 8, k.length);
    put_u32(b, 10, 0);
    const Exact x(b);
    const auto parsed = ChunkHeader::parse(x.data(), x.size());
    EXPECT_EQ(parsed.has_value(), k.ok) << k.name;
    if (parsed) {
      // The parsed chunk points into the input instead of holding a copy, so the wire bytes must
      // outlive it.
      EXPECT_EQ(parsed->bytes, x.data() + 14) << k.name;
      EXPECT_EQ(parsed->byte_count, k.length) << k.name;
    }
    // The same fields go through the writer. The surplus-byte case differs here: its 25 bytes are
    // refused by the parser, but the writer gets only the 10 payload bytes and a 24-byte buffer,
    // so it succeeds.
    ChunkHeader w;
    w.index = k.index;
    w.count = k.count;
    w.length = k.length;
    w.bytes = b.data() + 14;
    w.byte_count = k.length;
    Bytes out(14 + k.length);
    // The writer is given exactly `length` bytes, so only the header rules decide.
    EXPECT_EQ(w.write(out.data(), out.size()), k.ok || k.extra != 0) << k.name;
  }
  const Exact x(good);
  // 13 bytes can't hold the header; one byte less than the whole leaves the payload shorter than
  // its announced length.
  EXPECT_FALSE(ChunkHeader::parse(x.data(), 13));
  EXPECT_FALSE(ChunkHeader::parse(x.data(), x.size() - 1));
  // The view's size must agree with the length field, or the writer refuses.
  c.byte_count = 999;
  EXPECT_FALSE(c.write(good.data(), good.size()));
}

TEST(ChunkHeader, HashAndSerialCompare) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(fnv1a32(abc, 3), 0x1A47E90Bu);
  // No input leaves the FNV-1a offset basis unchanged, and a null pointer is fine with a length of
  // zero.
  EXPECT_EQ(fnv1a32(nullptr, 0), 0x811C9DC5u);
  struct Case {
    std::uint32_t a, b;
    bool newer;
  };
  // The comparison works on the distance modulo 2^32, so ids may wrap: from 0xFFFFFFFF to 1 is a
  // step of 2, hence newer. A distance of 0x7FFFFFFF still counts as newer, while exactly
  // 0x80000000 does not.
  const Case cases[] = {
      {1, 0xFFFFFFFFu, true}, {5, 5, false}, {6, 5, true}, {5, 6, false},
      {0x80000000u, 0, false}, {0x7FFFFFFFu, 0, true}, {0, 0x80000001u, true},
  };
  for (const Case& c : cases) EXPECT_EQ(serial_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// A message of the epoch size cut into its chunks, each as wire bytes.
struct Message {
  Bytes bytes;
  std::uint32_t id;
  std::vector<Bytes> chunks;
};

Message make_message(std::uint32_t id, std::uint8_t seed, std::size_t size = kEpochSize) {
  Message m;
  m.id = id;
  m.bytes.resize(size);
  // The pattern makes neighbouring chunks differ, so a chunk stored at the wrong offset shows up:
  // with seed 3, chunk 0 starts with 3 and chunk 1 with 91 (7,003 modulo 256).
  for (std::size_t i = 0; i < size; ++i) m.bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  const std::uint32_t hash = fnv1a32(m.bytes.data(), size);
  // Rounds up: 32,328 gives 33 chunks, while 64,000 gives exactly 64.
  const std::size_t count = (size + 999) / 1000;
  for (std::size_t i = 0; i < count; ++i) {
    ChunkHeader c;
    c.message_id = id;
    c.index = static_cast<std::uint16_t>(i);
    c.count = static_cast<std::uint16_t>(count);
    c.length = static_cast<std::uint16_t>(std::min<std::size_t>(1000, size - i * 1000));
    c.hash = hash;
    c.bytes = m.bytes.data() + i * 1000;
    c.byte_count = c.length;
    Bytes out(14 + c.length);
    EXPECT_TRUE(c.write(out.data(), out.size()));
    m.chunks.push_back(out);
  }
  return m;
}

// False means either that the header did not parse or that the reassembler refused the chunk.
bool add(ChunkReassembler& r, const Bytes& wire) {
  const auto c = ChunkHeader::parse(wire.data(), wire.size());
  return c && r.add(*c);
}

TEST(ChunkReassembler, CollectsAndProvesOneMessage) {
  const Message m = make_message(10, 3);
  ASSERT_EQ(m.chunks.size(), 33u);
  EXPECT_EQ(m.chunks[32].size(), 14u + 328);
  ChunkReassembler r(kEpochSize);
  EXPECT_EQ(r.buffer().size(), kEpochSize);
  // Any order; the same chunk twice changes nothing.
  for (std::size_t k = 0; k < 33; ++k) {
    // 5 and 33 share no factor, so the steps 0, 5, 10 ... 30, 2 ... visit each index once and end
    // at 28.
    const std::size_t i = (k * 5) % 33;
    ASSERT_TRUE(add(r, m.chunks[i])) << i;
    ASSERT_TRUE(add(r, m.chunks[i])) << i;
    EXPECT_EQ(r.complete(), k == 32);
  }
  EXPECT_EQ(r.buffer(), m.bytes);
  EXPECT_EQ(r.received_mask(), (std::uint64_t{1} << 33) - 1);
  EXPECT_EQ(r.message_id(), 10u);
  EXPECT_EQ(r.count(), 33);

  r.reset();
  EXPECT_EQ(r.received_mask(), 0u);
  EXPECT_EQ(r.count(), 0);
  // A reset clears the bytes but keeps the buffer at its full size.
  EXPECT_EQ(r.buffer(), Bytes(kEpochSize, 0));
}

TEST(ChunkReassembler, RefusesChunksThatDoNotFit) {
  const Message m = make_message(10, 3);
  ChunkReassembler r(kEpochSize);
  // The bytes are taken from the start of the message whatever the index, so a refusal here comes
  // from the header fields or the view's size, not from the content. A hash argument of 0 selects
  // the message's real hash.
  auto chunk = [&](std::uint16_t index, std::uint16_t count, std::uint16_t length, std::uint32_t id = 10,
                   std::uint32_t hash = 0) {
    ChunkHeader c;
    c.message_id = id;
    c.index = index;
    c.count = count;
    c.length = length;
    c.hash = hash == 0 ? fnv1a32(m.bytes.data(), m.bytes.size()) : hash;
    c.bytes = m.bytes.data();
    c.byte_count = length;
    return c;
  };
  EXPECT_FALSE(r.add(chunk(32, 33, 1000)));  // the last chunk is 328 bytes
  EXPECT_FALSE(r.add(chunk(0, 34, 1000)));
  EXPECT_FALSE(r.add(chunk(0, 32, 1000)));
  EXPECT_FALSE(r.add(chunk(0, 33, 999)));
  EXPECT_FALSE(r.add(chunk(33, 33, 1000)));
  ChunkHeader short_view = chunk(0, 33, 1000);
  short_view.byte_count = 999;
  EXPECT_FALSE(r.add(short_view));
  // Refused chunks leave no trace, so the reassembler is still free to take its first message.
  EXPECT_EQ(r.received_mask(), 0u);

  ASSERT_TRUE(r.add(chunk(32, 33, 328)));
  // Same id, another hash: not part of the held message.
  EXPECT_FALSE(r.add(chunk(0, 33, 1000, 10, 0x1234)));

  // A message size that needs 64 chunks, and one that needs 65 and so never fits.
  ChunkReassembler r64(64000);
  const Message big = make_message(1, 1, 64000);
  for (const Bytes& c : big.chunks) ASSERT_TRUE(add(r64, c));
  EXPECT_TRUE(r64.complete());
  // 64 chunks use up the 64-bit mask. The expected value is written as ~0 because shifting a
  // 64-bit one by 64 is undefined.
  EXPECT_EQ(r64.received_mask(), ~std::uint64_t{0});
  ChunkReassembler r65(64001);
  EXPECT_FALSE(add(r65, big.chunks[0]));
}

TEST(ChunkReassembler, NewerMessageOnlyAfterTheHeldOneIsProven) {
  const Message first = make_message(100, 1);
  const Message greater = make_message(101, 2);
  const Message smaller = make_message(99, 3);
  ChunkReassembler r(kEpochSize);
  for (std::size_t i = 0; i < 32; ++i) ASSERT_TRUE(add(r, first.chunks[i]));
  // Incomplete: every other id is refused, the greater one too.
  EXPECT_FALSE(add(r, greater.chunks[0]));
  EXPECT_FALSE(add(r, smaller.chunks[0]));
  ASSERT_TRUE(add(r, first.chunks[32]));
  ASSERT_TRUE(r.complete());
  EXPECT_FALSE(add(r, smaller.chunks[0]));
  EXPECT_EQ(r.buffer(), first.bytes);
  // With the held message proven, a greater id replaces it, starting from any index; the mask then
  // has only bit 5, so nothing carries over from the old message.
  ASSERT_TRUE(add(r, greater.chunks[5]));
  EXPECT_EQ(r.message_id(), 101u);
  EXPECT_EQ(r.received_mask(), std::uint64_t{1} << 5);
  EXPECT_FALSE(r.complete());
  for (const Bytes& c : greater.chunks) ASSERT_TRUE(add(r, c));
  EXPECT_TRUE(r.complete());
  EXPECT_FALSE(add(r, smaller.chunks[0]));

  // Incomplete although the bytes already hash right (the missing chunk is all zero, as the
  // buffer is): the held message still blocks a greater id.
  Message zero_tail = make_message(300, 6);
  std::fill(zero_tail.bytes.begin() + 32000, zero_tail.bytes.end(), 0);
  // The chunks were cut before the tail was zeroed, so both their announced hash (offset 10) and
  // their payload (offset 14) are rebuilt from the changed bytes.
  zero_tail = [&] {
    Message m = zero_tail;
    const std::uint32_t hash = fnv1a32(m.bytes.data(), m.bytes.size());
    for (std::size_t i = 0; i < 33; ++i) {
      put_u32(m.chunks[i], 10, hash);
      std::copy(m.bytes.begin() + i * 1000, m.bytes.begin() + std::min<std::size_t>(kEpochSize, i * 1000 + 1000),
                m.chunks[i].begin() + 14);
    }
    return m;
  }();
  ChunkReassembler z(kEpochSize);
  for (std::size_t i = 0; i < 32; ++i) ASSERT_TRUE(add(z, zero_tail.chunks[i]));
  EXPECT_EQ(fnv1a32(z.buffer().data(), z.buffer().size()), z.hash());
  EXPECT_FALSE(z.complete());
  EXPECT_FALSE(add(z, make_message(301, 7).chunks[0]));
  ASSERT_TRUE(add(z, zero_tail.chunks[32]));
  EXPECT_TRUE(z.complete());
  EXPECT_TRUE(add(z, make_message(301, 7).chunks[0]));

  // All bits set but the bytes do not hash to the announced value: never complete, and the
  // message blocks the next id.
  Message liar = make_message(200, 4);
  // Chunks agree with one another on the wrong hash, so each is accepted; the mismatch only counts
  // when completion is judged.
  for (Bytes& c : liar.chunks) put_u32(c, 10, 0x0BADF00D);
  ChunkReassembler q(kEpochSize);
  for (const Bytes& c : liar.chunks) ASSERT_TRUE(add(q, c));
  EXPECT_EQ(q.received_mask(), (std::uint64_t{1} << 33) - 1);
  EXPECT_FALSE(q.complete());
  EXPECT_FALSE(add(q, make_message(201, 5).chunks[0]));
}

// The epoch payloads: a chunk of the 32,328-byte state behind the tag 16, and the 9-byte
// acknowledgement behind 17.
TEST(EpochFrames, ChunksAndAcknowledgementsAreStrict) {
  Bytes state(kEpochStateSize);
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i * 13);
  const auto chunk = [&](std::uint16_t index) {
    ChunkHeader c;
    c.message_id = 77;
    c.index = index;
    c.count = kEpochChunkCount;
    c.length = static_cast<std::uint16_t>(epoch_chunk_length(index));
    c.hash = fnv1a32(state.data(), state.size());
    c.bytes = state.data() + std::size_t{index} * kChunkMaxBytes;
    c.byte_count = c.length;
    return c;
  };
  EXPECT_EQ(epoch_chunk_length(0), 1000u);
  EXPECT_EQ(epoch_chunk_length(32), 328u);
  EXPECT_EQ(epoch_chunk_length(33), 0u);

  for (std::uint16_t index : {0, 32}) {
    Bytes wire(kEpochChunkMaxPayload);
    wire.resize(encode_epoch_chunk(chunk(index), wire.data(), wire.size()));
    // One tag byte and the 14-byte header come before the payload: 1,015 bytes for index 0 and 343
    // for index 32.
    ASSERT_EQ(wire.size(), 15 + epoch_chunk_length(index));
    EXPECT_EQ(wire[0], kEpochChunkTag);
    const Exact exact(wire);
    const auto back = decode_epoch_chunk(exact.data(), exact.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->index, index);
    EXPECT_EQ(back->message_id, 77u);
    EXPECT_EQ(std::memcmp(back->bytes, state.data() + index * 1000u, back->byte_count), 0);
  }

  Bytes good(kEpochChunkMaxPayload);
  good.resize(encode_epoch_chunk(chunk(32), good.data(), good.size()));
  Bytes other_tag = good;
  other_tag[0] = kEpochAckTag;
  Bytes count_32 = good;
  // The count sits at offset 6 of the header, which itself starts behind the tag. A count of 32 is
  // valid for a plain chunk but not for the epoch state.
  put_u16(count_32, 1 + 6, 32);
  Bytes long_last(kEpochChunkMaxPayload);
  // The plain header writer accepts this chunk, since 1,000 bytes is within the general limit;
  // only the epoch rules, which fix the length for each index, refuse it in both directions.
  ChunkHeader too_long = chunk(31);
  too_long.index = 32;  // 1,000 bytes where the last chunk holds 328
  long_last.resize(1 + kChunkHeaderSize + 1000);
  long_last[0] = kEpochChunkTag;
  ASSERT_TRUE(too_long.write(long_last.data() + 1, long_last.size() - 1));
  for (const Bytes& bad : {other_tag, count_32, truncated(good, 1), long_last, Bytes{kEpochChunkTag}}) {
    const Exact exact(bad);
    EXPECT_FALSE(decode_epoch_chunk(exact.data(), exact.size())) << bad.size();
  }
  // The encoder reports failure as a size of 0.
  EXPECT_EQ(encode_epoch_chunk(too_long, long_last.data(), long_last.size()), 0u);
  std::uint8_t small[100];
  EXPECT_EQ(encode_epoch_chunk(chunk(32), small, sizeof small), 0u);

  Bytes ack(kEpochAckSize);
  ASSERT_EQ(encode_epoch_ack({77, 0xA1B2C3D4u}, ack.data(), ack.size()), kEpochAckSize);
  EXPECT_EQ(ack, (Bytes{17, 0, 0, 0, 77, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(decode_epoch_ack(ack.data(), ack.size()), (EpochAck{77, 0xA1B2C3D4u}));
  Bytes ack_tag = ack;
  ack_tag[0] = kEpochChunkTag;
  Bytes ack_long = ack;
  ack_long.push_back(0);
  for (const Bytes& bad : {ack_tag, ack_long, truncated(ack, 1)}) {
    const Exact exact(bad);
    EXPECT_FALSE(decode_epoch_ack(exact.data(), exact.size())) << bad.size();
  }
  // The acknowledgement takes 9 bytes, so a capacity of 8 is refused.
  EXPECT_EQ(encode_epoch_ack({1, 2}, ack.data(), 8), 0u);
}

}  // namespace chunked_message_test
}  // namespace
