// The process manager of the game: pool, lists, passes and grid messages.
#include "game/gameplay/processes.h"

#include "game/gameplay/services.h"
#include "game/gameplay/support.h"
#include "runtime/float_convert.h"

namespace game {

using namespace gameplay;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_v0;

// The row number is the kind. initProcessHandlers copies these rows into game memory and the
// passes read that copy, so a change here takes effect only at the next init. A zero makes the
// matching pass do nothing for that kind; row 20 has no handler at all.
const ProcessHandlerRow kProcessHandlerRows[kProcessKindCount] = {
    {0x800A2E5C, 0, 0},                            // 0
    {0x800EED90, 0x800EFBFC, 0x800EF578},          // 1
    {0, 0x800EFB90, 0},                            // 2
    {0x800A6C20, 0x800A702C, 0},                   // 3
    {0x80092748, 0x80095974, 0x80094744},          // 4 units
    {0x8008AB48, 0, 0},                            // 5 behaviour controller
    {0x800D6EEC, 0x800D7D60, 0x800D7638},          // 6
    {0x800E68BC, 0x800E7DF8, 0x800E6B04},          // 7
    {0x800D8F48, 0x800D9244, 0x800D8A80},          // 8
    {0x800D97EC, 0, 0},                            // 9
    {0, 0x800D8758, 0x800D8088},                   // 10
    {0x800DB850, 0x800DC6EC, 0x800DC214},          // 11
    {0x800DD82C, 0x800DE7E8, 0x800DDF04},          // 12
    {0x800DEB1C, 0, 0x800DEF38},                   // 13
    {0, 0x800E1A4C, 0},                            // 14
    {0x800E1BB0, 0x800E26A8, 0x800E21A0},          // 15
    {0x800E3460, 0x800E4DA0, 0x800E3FDC},          // 16
    {0, 0x800E5860, 0},                            // 17
    {0x800E61E8, 0, 0x800E6324},                   // 18
    {0, 0x800E9E4C, 0},                            // 19
    {0, 0, 0},                                     // 20
    {0x800EA224, 0x800EAA7C, 0x800EA714},          // 21
    {0, 0x800EB4FC, 0},                            // 22
    {0x800A5744, 0, 0x800A5858},                   // 23
    {0, 0x800ED804, 0},                            // 24
    {0, 0x800ED804, 0x800ED63C},                   // 25
    {0x800EDCEC, 0x800EE288, 0x800EDDCC},          // 26
    {0x800F2DB4, 0x800F32EC, 0x800F3098},          // 27
    {0x800F577C, 0x800F64B8, 0x800F5B3C},          // 28
    {0x800F7230, 0, 0},                            // 29
    {0, 0x800F7E64, 0x800F7D24},                   // 30
    {0x800F7F6C, 0, 0x800F7F84},                   // 31
    {0, 0x800EB4FC, 0x800EAE58},                   // 32
    {0x800F83C0, 0x800F85D8, 0},                   // 33
    {0x800F1D94, 0x800F265C, 0x800F2050},          // 34
    {0x800EFD74, 0, 0x800EFDA8},                   // 35
    {0x800EC8E8, 0, 0x800ECEBC},                   // 36
    {0x800D5E2C, 0, 0x800D67F0},                   // 37
    {0x800DAC34, 0, 0x800DB4E8},                   // 38
    {0x800DD1C0, 0, 0},                            // 39
    {0x800F2980, 0, 0},                            // 40
    {0x800E5164, 0, 0x800E51E8},                   // 41
    {0x800ED0AC, 0, 0x800ED1B0},                   // 42
    {0x800A3368, 0, 0x800A3560},                   // 43
    {0x800F872C, 0, 0x800F8AAC},                   // 44
    {0x800A502C, 0, 0},                            // 45
    {0x800A5614, 0, 0},                            // 46
    {0x800EB934, 0, 0x800EBDA0},                   // 47
    {0x800F36D0, 0x800F3800, 0x800F352C},          // 48
    {0x800F67C8, 0, 0x800F67F0},                   // 49
    {0x800DC7B0, 0, 0x800DC804},                   // 50
    {0x800A4098, 0, 0x800A4468},                   // 51
    {0x800A2FBC, 0, 0},                            // 52
    {0x800A4924, 0, 0x800A4A7C},                   // 53
    {0x800A477C, 0, 0},                            // 54
    {0x800A49D0, 0, 0x800A4D84},                   // 55
    {0x800A39FC, 0, 0},                            // 56
    {0x800F11D0, 0, 0x800F1278},                   // 57
    {0x800F7650, 0, 0x800F7870},                   // 58
    {0x800F7A80, 0, 0},                            // 59
    {0x800F708C, 0, 0x800F6C70},                   // 60
    {0x800EB7BC, 0, 0},                            // 61
    {0x800F4D80, 0, 0},                            // 62
    {0x800F3B54, 0, 0x800F39C8},                   // 63
    {0x800DA1D8, 0, 0x800DA340},                   // 64
};

namespace {

constexpr int16_t kEnd = -1;
using process_record::kKind;
using process_record::kLink;
using process_record::kSerial;

// The index must not be kEnd: -1 would give an address 68 bytes before the pool, so callers test
// for the end first. Index 2 gives 0x80224EF0 + 136 = 0x80224F78.
uint32_t record(int16_t index) { return kProcessPool + kProcessRecordSize * static_cast<uint32_t>(index); }
// Inverse of record(). It does not check that the address lies in the pool; callers must pass a
// record's address.
int16_t index_of(uint32_t r) {
  return static_cast<int16_t>(static_cast<int32_t>(r - kProcessPool) / static_cast<int32_t>(kProcessRecordSize));
}
uint32_t kind_head(int32_t kind) { return kProcessKindHeads + 2 * static_cast<uint32_t>(kind); }
// Rows are 12 bytes and slots 4: kind 4, slot kDraw reads at 4 * 12 + 2 * 4 = 56 bytes into the
// table.
uint32_t handler(const uint8_t* rdram, int32_t kind, uint32_t slot) {
  return rd32(rdram, kProcessHandlerTable + 12 * static_cast<uint32_t>(kind) + 4 * slot);
}
// Slot numbers follow the field order of ProcessHandlerRow.
constexpr uint32_t kUpdate = 0, kMessage = 1, kDraw = 2;

// Moves every pending record onto the front of its kind list, newest first, so that a kind list
// starts with the step's spawns in spawn order.
void link_pending(uint8_t* rdram) {
  // Spawns A, B, C stand on the pending list as C, B, A. Taking from its front and pushing onto
  // the kind's front reverses them, so the kind list begins A, B, C, followed by its older
  // records.
  for (int16_t i = rds16(rdram, kProcessPendingHead); i != kEnd; i = rds16(rdram, kProcessPendingHead)) {
    const uint32_t r = record(i);
    // The pending head must move on before the record's link is overwritten below, because both
    // lists run through the same halfword.
    wr16(rdram, kProcessPendingHead, rd16(rdram, r + kLink));
    const uint32_t head = kind_head(rds32(rdram, r + kKind));
    wr16(rdram, r + kLink, rd16(rdram, head));
    wr16(rdram, head, static_cast<uint16_t>(i));
  }
}

// Unlinks record `index` from the list whose head halfword is at `head`; true when found.
bool unlink(uint8_t* rdram, uint32_t head, int16_t index, uint32_t r) {
  // `link` is the address of the halfword that names the current record, either the list head or
  // the link of the record before. Removing the first record therefore needs no special case.
  for (uint32_t link = head;;) {
    const int16_t i = rds16(rdram, link);
    if (i == kEnd) return false;
    if (i == index) {
      wr16(rdram, link, rd16(rdram, r + kLink));
      return true;
    }
    link = record(i) + kLink;
  }
}

// The record must already be off its list, since its link is reused for the free list. Freed
// records go to the front, so the last one freed is the first one taken again. The kind and the
// kind's own words keep their old values.
void free_record(uint8_t* rdram, uint32_t r, int16_t index) {
  wr32(rdram, r + kSerial, 0);
  wr16(rdram, r + kLink, rd16(rdram, kProcessFreeHead));
  wr16(rdram, kProcessFreeHead, static_cast<uint16_t>(index));
}

// Calls the message handler of p's kind with (p, 0, id, data, stack word 0), when it has one.
void send_message(uint8_t* rdram, quorl_context* ctx, const Frame& frame, uint32_t p, uint32_t id,
                  uint32_t data) {
  const uint32_t h = handler(rdram, rds32(rdram, p + kKind), kMessage);
  if (h == 0) return;
  // The handler's fifth argument goes in the stack word at +0x10, so the caller's frame must leave
  // that word free for the call.
  wr32(rdram, frame(0x10), 0);
  call(rdram, ctx, h, {p, 0, id, data});
}

}  // namespace

// Takes a free record, stamps it and puts it on the pending list, where the passes over the kind
// lists do not see it until link_pending runs. The words from +0xC are not cleared, so the spawner
// has to set them. Returns the record, or 0 when none could be had.
void spawnProcess(uint8_t* rdram, quorl_context* ctx) {
  const int32_t kind = static_cast<int32_t>(arg(ctx, r_a0));
  Frame frame(rdram, ctx, 24);
  if (rds16(rdram, kProcessFreeHead) == kEnd) {
    // With a full pool only kinds below 8 may push out another process; the rest simply fail.
    if (kind >= 8) {
      set_reg(ctx, r_v0, 0);
      return;
    }
    // The pool is full: the oldest-linked record of the highest disposable kind makes room.
    for (int32_t k = 64; k >= 45; --k) {
      const int16_t head = rds16(rdram, kind_head(k));
      if (head != kEnd) {
        // Calls killProcess through its game address. Only one record is given up, and records
        // still pending are not considered, because the search looks at kind lists alone.
        call(rdram, ctx, 0x800A1BE0, {record(head)});
        break;
      }
    }
  }
  // Read again, since the kill puts its record on the free list. The list is still empty when
  // kinds 45 to 64 had no linked record.
  const int16_t i = rds16(rdram, kProcessFreeHead);
  if (i == kEnd) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  const uint32_t r = record(i);
  wr16(rdram, kProcessFreeHead, rd16(rdram, r + kLink));
  // The counter starts at 1000 and rises with each spawn, so a reused record gets a new serial and
  // can be told from its former owner.
  const uint32_t serial = rd32(rdram, kProcessSpawnCounter);
  wr32(rdram, r + kSerial, serial);
  wr32(rdram, kProcessSpawnCounter, serial + 1);
  wr32(rdram, r + kKind, static_cast<uint32_t>(kind));
  wr16(rdram, r + kLink, rd16(rdram, kProcessPendingHead));
  wr16(rdram, kProcessPendingHead, static_cast<uint16_t>(i));
  set_reg(ctx, r_v0, r);
}

// Takes a record off the free list without giving it a serial, a kind or a place on a list. Its
// serial stays 0 and no pass reaches it; releaseProcessRecord is the way to give it back.
void allocProcessRecord(uint8_t* rdram, quorl_context* ctx) {
  const int16_t i = rds16(rdram, kProcessFreeHead);
  if (i == kEnd) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  const uint32_t r = record(i);
  wr16(rdram, kProcessFreeHead, rd16(rdram, r + kLink));
  set_reg(ctx, r_v0, r);
}

void nextProcessOfKind(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, r_a0);
  const int32_t kind = static_cast<int32_t>(arg(ctx, r_a1));
  // A zero record starts at the head of the kind's list; otherwise the link is followed and `kind`
  // plays no part. Records still pending are not found.
  const int16_t i = r != 0 ? rds16(rdram, r + kLink) : rds16(rdram, kind_head(kind));
  set_reg(ctx, r_v0, i == kEnd ? 0 : record(i));
}

void nextPendingProcessOfKind(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, r_a0);
  const int32_t kind = static_cast<int32_t>(arg(ctx, r_a1));
  // The pending list mixes kinds, so the walk has to skip records of other kinds, which
  // nextProcessOfKind need not do.
  int16_t i = r != 0 ? rds16(rdram, r + kLink) : rds16(rdram, kProcessPendingHead);
  while (i != kEnd && rds32(rdram, record(i) + kKind) != kind) i = rds16(rdram, record(i) + kLink);
  set_reg(ctx, r_v0, i == kEnd ? 0 : record(i));
}

// Frees without unlinking, so it suits records from allocProcessRecord. A record that is on a kind
// or pending list must go through killProcess, or that list would run on into the free list.
void releaseProcessRecord(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, r_a0);
  free_record(rdram, r, index_of(r));
}

void linkPendingProcesses(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 8);
  link_pending(rdram);
}

void killProcess(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 40);
  const int16_t index = index_of(r);
  // A process spawned since the last linking is still pending, hence the second search. A record
  // found on neither list is left alone, so killing one that is already free does not put it on
  // the free list twice.
  if (unlink(rdram, kind_head(rds32(rdram, r + kKind)), index, r) ||
      unlink(rdram, kProcessPendingHead, index, r)) {
    free_record(rdram, r, index);
  }
}

// Updates the processes kind by kind, in rising kind order. Each handler gets its record and the
// address of a verdict word: 0 keeps the process and moves on, 1 ends it, and any other value runs
// the record at the link again.
void runProcessUpdates(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t phase = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 88);
  const uint32_t verdict = frame(0x10);
  link_pending(rdram);
  for (int32_t k = 0; k < kProcessKindCount; ++k) {
    // Each phase has its own 65 flag bytes; phase 1, kind 3 reads byte 68. A zero flag holds the
    // whole kind still for that phase.
    if (handler(rdram, k, kUpdate) == 0 || rd8(rdram, kProcessRunFlags + 65 * phase + k) == 0) continue;
    uint32_t link = kind_head(k);
    for (int16_t i = rds16(rdram, link); i != kEnd; i = rds16(rdram, link)) {
      // Cleared before each call, so a handler that writes nothing keeps its process.
      wr32(rdram, verdict, 0);
      const uint32_t r = record(i);
      call(rdram, ctx, handler(rdram, rds32(rdram, r + kKind), kUpdate), {r, verdict});
      // The verdict applies to the record now at the link, which the handler may have changed.
      const int16_t now = rds16(rdram, link);
      // The handler may have removed the last record of the list, which leaves nothing for the
      // verdict to act on.
      if (now == kEnd) break;
      const uint32_t v = rd32(rdram, verdict);
      if (v == 0) {
        link = record(now) + kLink;
      } else if (v == 1) {
        const uint32_t dead = record(now);
        wr32(rdram, dead + kSerial, 0);
        // The list is closed over the dead record before its link is reused for the free list.
        // `link` itself stays put, so the next round reads the successor from it.
        wr16(rdram, link, rd16(rdram, dead + kLink));
        wr16(rdram, dead + kLink, rd16(rdram, kProcessFreeHead));
        wr16(rdram, kProcessFreeHead, static_cast<uint16_t>(now));
      }
      // Any other verdict: the same record is updated again.
    }
  }
  // Processes spawned by the handlers join their kind lists here, after the loop.
  link_pending(rdram);
}

// Draws the linked processes of each kind that has a draw handler; the run flags are not
// consulted, so a kind held still by its phase is still drawn.
void drawProcesses(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 56);
  link_pending(rdram);
  for (int32_t k = 0; k < kProcessKindCount; ++k) {
    if (handler(rdram, k, kDraw) == 0) continue;
    for (int16_t i = rds16(rdram, kind_head(k)); i != kEnd;) {
      const uint32_t r = record(i);
      call(rdram, ctx, handler(rdram, rds32(rdram, r + kKind), kDraw), {r});
      // The link is read after the call, so a draw handler must not end its own process: the walk
      // would carry on through the free list.
      i = rds16(rdram, r + kLink);
    }
  }
}

// Sends message 2 with no data to the processes on the kind lists. The next index is saved before
// the call, so a handler may end its own process but must not end the one after it.
void messageAllProcesses(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 64);
  link_pending(rdram);
  for (int32_t k = 0; k < kProcessKindCount; ++k) {
    for (int16_t i = rds16(rdram, kind_head(k)); i != kEnd;) {
      const uint32_t r = record(i);
      i = rds16(rdram, r + kLink);  // read first: the handler may end its own process
      send_message(rdram, ctx, frame, r, 2, 0);
    }
  }
}

// Resets the manager to an empty state: handler table copied, records zeroed and free, lists
// empty. Processes that were running are dropped without a message.
void initProcessHandlers(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  for (uint32_t a = kProcessHandlerTable; a < kProcessHandlerTable + 12 * kProcessKindCount; a += 4) wr32(rdram, a, 0);
  for (uint32_t a = kProcessPool; a < kProcessPoolEnd; a += 4) wr32(rdram, a, 0);
  for (int k = 0; k < kProcessKindCount; ++k) {
    const uint32_t row = kProcessHandlerTable + 12 * static_cast<uint32_t>(k);
    wr32(rdram, row, kProcessHandlerRows[k].update);
    wr32(rdram, row + 4, kProcessHandlerRows[k].message);
    wr32(rdram, row + 8, kProcessHandlerRows[k].draw);
  }
  // Chains the free list in index order, 0 to 1 and so on up to 1023, whose link is -1. This must
  // follow the zeroing of the pool, which would wipe the links.
  for (int i = 0; i < kProcessRecordCount; ++i) {
    wr16(rdram, record(static_cast<int16_t>(i)) + kLink,
         static_cast<uint16_t>(i + 1 < kProcessRecordCount ? i + 1 : -1));
  }
  wr16(rdram, kProcessFreeHead, 0);
  wr16(rdram, kProcessPendingHead, static_cast<uint16_t>(kEnd));
  for (int k = 0; k < kProcessKindCount; ++k) wr16(rdram, kind_head(k), static_cast<uint16_t>(kEnd));
  wr32(rdram, kProcessSpawnCounter, 1000);
  call(rdram, ctx, kClearUnits);
  call(rdram, ctx, kInitRandomItemWeights);
  call(rdram, ctx, kResetKind28State);
  call(rdram, ctx, kResetKind29Counter);
  call(rdram, ctx, kResetAreaMessageLevel);
}

void isProcessRecord(uint8_t*, quorl_context* ctx) {
  const int32_t a = static_cast<int32_t>(arg(ctx, r_a0));
  // A range test only: it accepts an address inside a record and does not ask whether the record
  // is in use. The end address is outside. As signed numbers the pool's addresses are negative, so
  // low addresses fail the upper bound.
  set_reg(ctx, r_v0, a >= static_cast<int32_t>(kProcessPool) && a < static_cast<int32_t>(kProcessPoolEnd));
}

// Sends message 2 to the processes whose grid entries overlap the given entry. The results start
// at +24 of the frame, 36 bytes each, so the frame has room for 32.
void messageProcessesNearPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t entry = arg(ctx, r_a0) & 0xFFFF;
  Frame frame(rdram, ctx, 1200);
  const uint32_t results = frame(24);
  wr16(rdram, kGridQueryWord, 0);
  wr32(rdram, frame(0x10), 0);
  const uint32_t n = call(rdram, ctx, kGridQueryOverlap, {entry, 0x401100, results, 0}) & 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = rd32(rdram, results + 36 * i);
    // The first word of a result is its process; 0 means that the entry has none.
    if (p != 0) send_message(rdram, ctx, frame, p, 2, 0);
  }
}

void broadcastAreaMessage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t flags = arg(ctx, quorl::r_a0) & 0xFF;
  const uint32_t point = arg(ctx, quorl::r_a1);
  const int32_t half = static_cast<int16_t>(arg(ctx, quorl::r_a2));
  const uint32_t value_a = arg(ctx, quorl::r_a3);
  // The fifth and sixth arguments lie on the caller's stack, so they are fetched through its stack
  // pointer before this function sets up its own Frame.
  const uint32_t caller_sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
  const uint32_t value_b = rd32(rdram, caller_sp + 0x10);
  const uint32_t mask = rd32(rdram, caller_sp + 0x14);
  Frame frame(rdram, ctx, 1264);

  const uint32_t x = rd32(rdram, point), y = rd32(rdram, point + 4), z = rd32(rdram, point + 8);
  // Cuts the fraction off toward zero and keeps the low 16 bits with their sign: 12.9 becomes 12
  // and -3.7 becomes -3.
  auto to_s16 = [&](uint32_t a) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(quorl::trunc_w_s(rdf(rdram, a)))));
  };
  // The box reaches `half` units to each side of the point on all three axes; half = 50 gives -50
  // and 50 three times. The nine words are the stack arguments of the register call.
  const uint32_t extents[9] = {static_cast<uint32_t>(-half), static_cast<uint32_t>(half),
                               static_cast<uint32_t>(-half), static_cast<uint32_t>(half),
                               static_cast<uint32_t>(-half), static_cast<uint32_t>(half), 0, 0, flags};
  for (int i = 0; i < 9; ++i) wr32(rdram, frame(0x10 + 4 * i), extents[i]);
  const uint32_t probe =
      call(rdram, ctx, kGridRegisterBox, {0, to_s16(point), to_s16(point + 4), to_s16(point + 8)}) & 0xFFFF;
  // 0xFFFF means that no entry was registered, so there is nothing to query with.
  if (probe == 0xFFFF) return;

  const uint32_t results = frame(0x38);
  wr16(rdram, kGridQueryWord, 0);
  wr32(rdram, frame(0x10), 0);
  const uint32_t n = call(rdram, ctx, kGridQueryOverlap, {probe, mask, results, 0}) & 0xFFFF;
  if (n == 0) return;
  // The results run from 0x38 to 0x4B8, exactly 32 of 36 bytes, and the block follows them. It
  // holds the unrounded point and the two values. It lives in this frame and is shared by all
  // receivers, so a handler must copy what it wants to keep.
  const uint32_t block = frame(0x4B8);
  const uint32_t words[5] = {x, y, z, value_a, value_b};
  for (int i = 0; i < 5; ++i) wr32(rdram, block + 4 * i, words[i]);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = rd32(rdram, results + 36 * i);
    if (p != 0) send_message(rdram, ctx, frame, p, 3, block);
  }
}

void reclaimDisposableObject(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  // The second call is made only when the first returns 0; the result is reduced to 1 or 0.
  if (call(rdram, ctx, kReclaimGridEntryKind34) != 0) {
    set_reg(ctx, r_v0, 1);
    return;
  }
  set_reg(ctx, r_v0, call(rdram, ctx, kReclaimGridEntryKind16) != 0 ? 1 : 0);
}

void spawnKind0Process(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  const uint32_t r = call(rdram, ctx, 0x800A18D0, {0});
  // spawnProcess leaves this word as the record's last owner had it, and processKind0Update counts
  // up from it.
  if (r != 0) wr32(rdram, r + 0xC, 0);
  set_reg(ctx, r_v0, r);
}

void processKind0Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, r_a0);
  const uint32_t verdict = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 32);
  const int32_t c = rds32(rdram, r + 0xC) + 1;
  wr32(rdram, r + 0xC, static_cast<uint32_t>(c));
  // Only every 16th update shows a message: count 16 gives step 1, count 32 step 2. Table entry 0
  // is therefore not used by a count that starts at 0.
  if ((c & 15) != 0) return;
  const int32_t step = c >> 4;
  call(rdram, ctx, kShowHudMessage, {0, rd32(rdram, kKind0MessageTable + 4 * static_cast<uint32_t>(step)), 45});
  // Step 58, at count 928, shows its message first and then has runProcessUpdates end the process.
  if (step == 58) wr32(rdram, verdict, 1);
}

}  // namespace game
