// Area messages: the query of every live process, the sorted list of answers, the wave steps, the
// level that keeps waves apart, and the falloff of an amount with the distance.
#include "game/objects/area_messages.h"

#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "runtime/float_convert.h"

namespace game::objects {

using namespace area;

namespace {

using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

constexpr uint32_t kSortAreaHits = 0x800EBF80;
constexpr int16_t kEndOfList = -1;

uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
uint32_t caller_stack_word(const uint8_t* rdram, const quorl_context* ctx, uint32_t offset) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + offset);
}

uint32_t hit(uint32_t base, int32_t i) { return base + kHitBytes * static_cast<uint32_t>(i); }
int32_t key(const uint8_t* rdram, uint32_t base, int32_t i) { return rds32(rdram, hit(base, i) + kHitKey); }

// Exchanges two whole AreaHit entries.
void exchange(uint8_t* rdram, uint32_t a, uint32_t b) {
  for (uint32_t w = 0; w < kHitBytes; w += 4) {
    const uint32_t t = rd32(rdram, a + w);
    wr32(rdram, a + w, rd32(rdram, b + w));
    wr32(rdram, b + w, t);
  }
}

uint32_t kind_message_handler(const uint8_t* rdram, uint32_t kind) {
  return rd32(rdram, kProcessHandlerTable + 12 * kind + 4);
}

// The message handler of a record's kind. A kind word outside the table (no valid record has
// one) has no handler, so a stray word never steers the call.
uint32_t record_message_handler(const uint8_t* rdram, uint32_t record) {
  const uint32_t kind = rd32(rdram, record + process_record::kKind);
  return kind < static_cast<uint32_t>(kProcessKindCount) ? kind_message_handler(rdram, kind) : 0;
}

// Tells the entry's process the wave, unless its record was freed or reused since it answered;
// a process that accepts is not told again.
void deliver_wave(uint8_t* rdram, quorl_context* ctx, uint32_t entry, uint32_t data, uint32_t answer) {
  const uint32_t record = rd32(rdram, entry + kHitRecord);
  if (rd32(rdram, record + process_record::kSerial) != rd32(rdram, entry + kHitSerial)) return;
  wr8(rdram, answer, 0);
  const uint32_t handler = record_message_handler(rdram, record);
  if (handler == 0) return;
  call(rdram, ctx, handler, {record, 0, kWaveCode, data}, {answer});
  if (rd8(rdram, answer) != 0) wr32(rdram, entry + kHitSerial, kAccepted);
}

}  // namespace

// A quicksort on the key with the first entry as pivot; the exact exchanges fix the order of equal
// keys, which online peers replay.
void sortAreaHits(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t base = arg(ctx, r_a0);
  const int32_t n = static_cast<int32_t>(arg(ctx, r_a1));
  Frame frame(rdram, ctx, 40);
  if (n < 2) return;
  if (n == 2) {
    if (key(rdram, base, 1) < key(rdram, base, 0)) exchange(rdram, hit(base, 0), hit(base, 1));
    return;
  }
  const int32_t pivot = key(rdram, base, 0);
  int32_t i = 1, j = n - 1;
  while (i < j) {
    if (key(rdram, base, i) > pivot) {
      if (key(rdram, base, j) < pivot) {
        exchange(rdram, hit(base, i), hit(base, j));
      } else {
        --j;
      }
    } else {
      ++i;
    }
  }
  if (key(rdram, base, i) < pivot) {
    exchange(rdram, base, hit(base, i));
    call(rdram, ctx, kSortAreaHits, {base, static_cast<uint32_t>(i)});
    call(rdram, ctx, kSortAreaHits, {hit(base, i + 1), static_cast<uint32_t>(n - i - 1)});
  } else {
    exchange(rdram, base, hit(base, i - 1));
    call(rdram, ctx, kSortAreaHits, {base, static_cast<uint32_t>(i - 1)});
    call(rdram, ctx, kSortAreaHits, {hit(base, i), static_cast<uint32_t>(n - i)});
  }
}

void consumeAreaMessageLevel(uint8_t* rdram, quorl_context*) {
  if (rd8(rdram, kLevel) == kCountedLevel) {
    wr32(rdram, kCountedTotal, rd32(rdram, kCountedTotal) - 1);
  }
  wr8(rdram, kLevel, 0);
}

void sendAreaMessage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t centre = arg(ctx, r_a0);
  const uint8_t zone = static_cast<uint8_t>(arg(ctx, r_a1));
  const uint32_t source = arg(ctx, r_a2), amount = arg(ctx, r_a3);
  const uint8_t level = static_cast<uint8_t>(caller_stack_word(rdram, ctx, 0x10));
  const uint32_t flag_word = caller_stack_word(rdram, ctx, 0x14);
  if (rd8(rdram, kLevel) >= level) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 72);
  const uint32_t query = frame(0x18), answer = frame(0x20);
  wr32(rdram, kCentreX, rd32(rdram, centre));
  wr32(rdram, kCentreY, rd32(rdram, centre + 4));
  wr8(rdram, kZone, zone);
  wr32(rdram, kSource, source);
  wr32(rdram, kAmount, amount);
  wr32(rdram, kFlagWord, flag_word);
  wr8(rdram, kLevel, level);
  wr32(rdram, kCleared, 0);
  wr32(rdram, kCount, 0);
  wr8(rdram, query, zone);
  wr32(rdram, query + 4, flag_word);

  for (uint32_t kind = 0; kind < static_cast<uint32_t>(kProcessKindCount); ++kind) {
    if (kind_message_handler(rdram, kind) == 0) continue;
    for (int16_t i = rds16(rdram, kProcessKindHeads + 2 * kind); i != kEndOfList;) {
      const uint32_t record = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i);
      wr8(rdram, answer, 0);
      const uint32_t handler = record_message_handler(rdram, record);
      if (handler != 0) call(rdram, ctx, handler, {record, 0, kQueryCode, query}, {answer});
      const uint8_t said = rd8(rdram, answer);
      const int32_t count = rds32(rdram, kCount);
      if (said != 0 && count != kMaxHits) {
        int32_t k = kAlwaysKey;
        if (said != kAnswerAlways) {
          // Each difference truncated to a word; squares and sum wrap as the console's do.
          const uint32_t dx = static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, kCentreX) - rdf(rdram, answer + 4)));
          const uint32_t dy = static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, kCentreY) - rdf(rdram, answer + 8)));
          k = static_cast<int32_t>(dx * dx + dy * dy);
        }
        const uint32_t entry = hit(kHits, count);
        wr32(rdram, entry + kHitRecord, record);
        wr32(rdram, entry + kHitSerial, rd32(rdram, record + process_record::kSerial));
        wr32(rdram, entry + kHitKey, static_cast<uint32_t>(k));
        wr32(rdram, kCount, static_cast<uint32_t>(count + 1));
      }
      i = rds16(rdram, record + process_record::kLink);
    }
  }

  call(rdram, ctx, kSortAreaHits, {kHits, rd32(rdram, kCount)});
  int32_t cursor = 0;
  const int32_t count = rds32(rdram, kCount);
  while (cursor < count && key(rdram, kHits, cursor) == kAlwaysKey) ++cursor;
  wr32(rdram, kCursor, static_cast<uint32_t>(cursor));
  set_v0(ctx, 1);
}

void sendAreaMessageCode5(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t radius = arg(ctx, r_a0);
  const int32_t reach = static_cast<int32_t>(radius * radius);
  Frame frame(rdram, ctx, 72);
  const uint32_t data = frame(0x18), answer = frame(0x34);
  wr32(rdram, data + 0x00, rd32(rdram, kCentreX));
  wr32(rdram, data + 0x04, rd32(rdram, kCentreY));
  wr32(rdram, data + 0x08, static_cast<uint32_t>(reach));
  wr32(rdram, data + 0x0C, rd32(rdram, kSource));
  wr32(rdram, data + 0x10, rd32(rdram, kFlagWord));
  wr32(rdram, data + 0x14, rd32(rdram, kAmount));
  wr8(rdram, data + 0x18, rd8(rdram, kZone));

  // Handlers may kill, spawn or start a newer message: the count and the cursor are read afresh
  // after every delivery.
  auto count = [&] { return rds32(rdram, kCount); };
  if (count() > 0 && key(rdram, kHits, 0) == kAlwaysKey) {
    for (int32_t i = 0; i < count() && key(rdram, kHits, i) == kAlwaysKey; ++i) {
      deliver_wave(rdram, ctx, hit(kHits, i), data, answer);
    }
  }
  for (int32_t c = rds32(rdram, kCursor); c < count() && key(rdram, kHits, c) <= reach; c = rds32(rdram, kCursor)) {
    deliver_wave(rdram, ctx, hit(kHits, c), data, answer);
    wr32(rdram, kCursor, rd32(rdram, kCursor) + 1);
  }
}

void scaleByFalloff(uint8_t* rdram, quorl_context* ctx) {
  const float amount = static_cast<float>(static_cast<int32_t>(arg(ctx, r_a0)));
  const float distance = static_cast<float>(static_cast<int32_t>(arg(ctx, r_a1)));
  const float reference = rdf(rdram, kFalloffDistance);
  const float share = (reference - distance) / reference;
  const float scaled = share * rdf(rdram, kFalloffSlope);
  const float offset = scaled + rdf(rdram, kFalloffOffset);
  set_v0(ctx, static_cast<uint32_t>(quorl::trunc_w_s(offset * amount)));
}

void resetAreaMessageLevel(uint8_t* rdram, quorl_context*) { wr8(rdram, kLevel, 0); }

}  // namespace game::objects
