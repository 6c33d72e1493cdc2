// The command handlers that take hold of objects a level already has (the nearest process of kind
// 1, 28 or 31 to a point), save their start positions so that the script's end or the sequence's
// stop puts them back, make kind-59 objects and move the four script markers; and the marker,
// search and saved-position services.
//
// The saved positions have sixteen entries between two loads: with the table full a take-over
// takes no object (the slot stays without one), and saveScriptPosition writes nothing.
#include <cstdio>

#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/event_scripts.h"

namespace game::scene {

using namespace script;

namespace {

// Both walks take the process to continue from (0 for the start) and the kind, and return the next
// match or 0 at the end.
constexpr uint32_t kNextProcessOfKind = 0x800A1A28;
constexpr uint32_t kNextPendingProcessOfKind = 0x800A1A80;
// An entry is therefore 0..15 and fits the four low bits of a slot's flags, where
// take_over_handler puts it.
constexpr uint32_t kSavedEntries = 16;
constexpr uint32_t kNoEntry = 255;

// The fields of a taken-over process by kind.
struct Kind {
  // The offsets count from the process's address.
  int32_t kind;
  uint32_t position;  // three floats
  // 0 for kind 1, which has no heading here; nearest does not read this field.
  uint32_t heading;   // u16
  // These are addresses of the limits, not the limits themselves; nearest reads the float at each
  // search.
  uint32_t service_limit, handler_limit;  // floats: the squared distances within which one is taken
};
constexpr Kind kKind1{1, 0x0C, 0, 0x800741FC, 0x800749A8};
constexpr Kind kKind28{28, 0x0C, 0x18, 0x80074200, 0x80074A70};
constexpr Kind kKind31{31, 0x10, 0x1C, 0x80074204, 0x80074B38};
constexpr uint32_t kKind1Advance = 0x2C;   // f32 the kind's mover advances
constexpr uint32_t kKind28Word = 0x40;     // its low 6 bits set by the script
constexpr uint32_t kKind31Angle2 = 0x1E;   // u16
// Kind 59.
constexpr uint32_t kKind59Position = 0x0C, kKind59Scalar = 0x1C, kKind59Switch = 32, kKind59End = 33;
constexpr uint32_t kKind59DefaultScalar = 0x80074764;
// ScriptMarker fields.
constexpr uint32_t kMarkerHeading = 12;
// The only marker flag used here; a marker without it is free for alloc_marker.
constexpr uint16_t kInUse = 0x8000;

uint32_t marker(uint32_t i) { return kMarkers + kMarkerBytes * i; }

// The nearest process of the kind to (x, y) within the limit's squared distance, live ones first:
// a strictly nearer one wins, ties keep the first found.
uint32_t nearest(uint8_t* rdram, quorl_context* ctx, const Kind& k, float x, float y, uint32_t limit) {
  // Starting from the limit makes it exclusive. With a limit of 100, an object 6 and 8 away gives
  // 36 + 64 = 100 and is not taken, while one 6 and 7 away gives 85 and is.
  float best = rdf(rdram, limit);
  uint32_t found = 0;
  // best carries over from the first walk, so a pending process wins only when it is strictly
  // nearer than the best live one.
  for (uint32_t walk : {kNextProcessOfKind, kNextPendingProcessOfKind}) {
    for (uint32_t p = call(rdram, ctx, walk, {0, static_cast<uint32_t>(k.kind)}); p != 0;
         p = call(rdram, ctx, walk, {p, static_cast<uint32_t>(k.kind)})) {
      // Only the first two floats of the position count; a difference in the third does not keep
      // an object from being chosen.
      const float dx = rdf(rdram, p + k.position) - x, dy = rdf(rdram, p + k.position + 4) - y;
      const float d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        found = p;
      }
    }
  }
  return found;
}

void search_service(uint8_t* rdram, quorl_context* ctx, const Kind& k) {
  // The point comes in the float argument registers f12 and f14. They are read first, because the
  // walks in nearest make calls on the same ctx.
  const float x = quorl::fpr_f32(ctx, 12), y = quorl::fpr_f32(ctx, 14);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, nearest(rdram, ctx, k, x, y, k.service_limit));
}

// Takes the lowest free marker, or returns 0 when all are in use. Position and heading keep what
// the last user left.
uint32_t alloc_marker(uint8_t* rdram) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(kMarkerCount); ++i) {
    if ((rd16(rdram, marker(i) + kMarkerFlags) & kInUse) == 0) {
      // The whole flags word is replaced, so any other flag of an earlier use is gone.
      wr16(rdram, marker(i) + kMarkerFlags, kInUse);
      return marker(i);
    }
  }
  return 0;
}

// The next saved entry for (x, y), or kNoEntry with the table full.
uint32_t save_position(uint8_t* rdram, uint16_t x, uint16_t y) {
  // Entries are handed out in rising order. Restoring one does not lower the count, so each
  // take-over uses an entry up.
  const uint32_t i = rd8(rdram, kSavedCount);
  if (i >= kSavedEntries) return kNoEntry;
  wr16(rdram, kSavedPositions + 4 * i, x);
  wr16(rdram, kSavedPositions + 4 * i + 2, y);
  wr8(rdram, kSavedCount, static_cast<uint8_t>(i + 1));
  return i;
}

// x and y are the addresses of the two floats to write, not coordinates. The entry is not checked,
// so it must be one that save_position returned.
void restore_position(uint8_t* rdram, uint32_t entry, uint32_t x, uint32_t y) {
  // Read as signed, since positions may be negative. The fraction was lost on saving: 12.75 comes
  // back as 12.0 and -3.5 as -3.0. The third coordinate is not saved and keeps its last value.
  wrf(rdram, x, static_cast<float>(rds16(rdram, kSavedPositions + 4 * entry)));
  wrf(rdram, y, static_cast<float>(rds16(rdram, kSavedPositions + 4 * entry + 2)));
}

void copy_xyz(uint8_t* rdram, uint32_t from, uint32_t to) {
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, to + k, rd32(rdram, from + k));
}

// Rounds towards zero and keeps the low 16 bits: -3.5 becomes -3, stored as 0xFFFD, which the
// signed read in restore_position turns back into -3.
uint16_t truncated(float v) { return static_cast<uint16_t>(quorl::trunc_w_s(v)); }

// Commands 33 and 34: objects of kinds 28 and 31 taken over and put back at the end.
void take_over_handler(uint8_t* rdram, quorl_context* ctx, const Kind& k) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x48);
  // It lies in the emulated stack frame because set_script_point and copy_xyz work on addresses in
  // rdram.
  const uint32_t position = frame(0x30);  // the set-up position
  for (uint32_t a = 0; a < 12; a += 4) wr32(rdram, position + a, 0);
  // Turned on by opcode 8. From then until the call's end the commands fill these locals instead
  // of an object, because the object can only be looked for once the set-up position is known.
  bool setup = false;
  uint16_t heading = 0, angle2 = 0;
  uint32_t word = 0;
  const bool kind28 = k.kind == kKind28.kind;

  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    const uint32_t object = rd32(rdram, slot + kObject);
    switch (op) {
      case 3:
        if (setup) {
          set_script_point(rdram, position);
          // During set-up the angles are taken without asking whether the command carried one; the
          // later moves below change an angle only if its present flag is set.
          heading = rd16(rdram, kAngle);
          if (!kind28) angle2 = rd16(rdram, kAngle2);
        } else if (object != 0) {
          add_script_move(rdram, object + k.position);
          if (rd8(rdram, kAnglePresent) != 0) wr16(rdram, object + k.heading, rd16(rdram, kAngle));
          if (!kind28 && rd8(rdram, kAngle2Present) != 0) wr16(rdram, object + kKind31Angle2, rd16(rdram, kAngle2));
        }
        break;
      case 8: setup = true; break;
      case 12:
        if (!kind28) break;
        if (setup) {
          // The set-up value later replaces the whole word, unlike the change below.
          word = rd8(rdram, kCommandReg);
        } else if (object != 0) {
          // Only the low 6 bits give way: a word of 0x1C5 with a register of 0x0A becomes 0x1C0 |
          // 0x0A = 0x1CA.
          wr32(rdram, object + kKind28Word, (rd32(rdram, object + kKind28Word) & ~0x3Fu) | rd8(rdram, kCommandReg));
        }
        break;
      default: break;
    }
  });
  if (run == ScriptRun::kEnded) {
    const uint32_t object = rd32(rdram, slot + kObject);
    // A slot without an object has saved nothing, so there is nothing to put back. This must come
    // before end_script, while the slot's fields are still to be relied on.
    if (object != 0) restore_position(rdram, rd8(rdram, slot + kSavedIndex), object + k.position, object + k.position + 4);
    end_script(rdram, slot);
    return;
  }
  // Calls after the set-up one stop here; their commands have already acted on the object inside
  // the loop.
  if (!setup) return;
  // Testing before the search means save_position below cannot return kNoEntry, whose 255 would
  // set eight bits in the slot's flags.
  if (rd8(rdram, kSavedCount) >= kSavedEntries) {
    std::fprintf(stderr, "Event script takes no kind-%d object: all %u saved positions are in use\n", k.kind,
                 kSavedEntries);
    return;
  }
  const uint32_t object = nearest(rdram, ctx, k, rdf(rdram, position), rdf(rdram, position + 4), k.handler_limit);
  // No entry has been used up at this point, so a search that finds nothing costs no place in the
  // table.
  if (object == 0) return;
  // Must run before copy_xyz, which overwrites the start position being saved.
  const uint32_t entry = save_position(rdram, truncated(rdf(rdram, object + k.position)),
                                       truncated(rdf(rdram, object + k.position + 4)));
  // The entry is or'ed in and read back through kSavedIndex at the script's end, so those bits of
  // the flags must be clear beforehand.
  wr16(rdram, slot + kFlags, static_cast<uint16_t>(rd16(rdram, slot + kFlags) | entry));
  copy_xyz(rdram, position, object + k.position);
  wr16(rdram, object + k.heading, heading);
  if (kind28) {
    wr32(rdram, object + kKind28Word, word);
  } else {
    wr16(rdram, object + kKind31Angle2, angle2);
  }
  // From the next call on, the script's commands find the object here and act on it directly.
  wr32(rdram, slot + kObject, object);
}

}  // namespace

// ---- the services -----------------------------------------------------------------------------------

void allocScriptMarker(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, alloc_marker(rdram)); }
void nearestKind1Process(uint8_t* rdram, quorl_context* ctx) { search_service(rdram, ctx, kKind1); }
void nearestKind28Process(uint8_t* rdram, quorl_context* ctx) { search_service(rdram, ctx, kKind28); }
void nearestKind31Process(uint8_t* rdram, quorl_context* ctx) { search_service(rdram, ctx, kKind31); }

// Returns the entry for a later restoreScriptPosition, or 255 when none was free. Only the low 16
// bits of each coordinate are kept.
void saveScriptPosition(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t entry = save_position(rdram, static_cast<uint16_t>(quorl::arg_u32(ctx, quorl::r_a0)),
                                       static_cast<uint16_t>(quorl::arg_u32(ctx, quorl::r_a1)));
  if (entry == kNoEntry) std::fprintf(stderr, "Script position not saved: all %u entries are in use\n", kSavedEntries);
  set_v0(ctx, entry);
}

void restoreScriptPosition(uint8_t* rdram, quorl_context* ctx) {
  restore_position(rdram, quorl::arg_u32(ctx, quorl::r_a0) & 0xFF, quorl::arg_u32(ctx, quorl::r_a1),
                   quorl::arg_u32(ctx, quorl::r_a2));
}

// ---- command 40: the script markers -----------------------------------------------------------------

void func_800D31DC(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x28);
  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    // Unlike the take-over, the marker is made inside the loop, so the commands that follow in the
    // same call already act on it.
    if (op == 8) {
      const uint32_t m = alloc_marker(rdram);
      if (m != 0) {
        // alloc_marker leaves the old coordinates. They must be zero because opcode 3 adds to
        // them, which makes the first move count from the origin.
        for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, m + k, 0.0f);
      }
      // Stored even when it is 0, so that later commands and the end see that there is no marker.
      wr32(rdram, slot + kObject, m);
      return;
    }
    const uint32_t m = rd32(rdram, slot + kObject);
    if (m == 0) return;
    if (op == 3) {
      add_script_move(rdram, m);
      if (rd8(rdram, kAnglePresent) != 0) wr16(rdram, m + kMarkerHeading, rd16(rdram, kAngle));
    } else if (op == 16) {
      script_area_effect(rdram, ctx, rd8(rdram, kCommandReg), m);
    }
  });
  if (run == ScriptRun::kEnded) {
    const uint32_t m = rd32(rdram, slot + kObject);
    // Clearing the bit is all it takes to free the marker; alloc_marker can hand it out again at
    // once.
    if (m != 0) wr16(rdram, m + kMarkerFlags, rd16(rdram, m + kMarkerFlags) & ~kInUse);
    end_script(rdram, slot);
  }
}

// ---- command 41: kind-59 objects ----------------------------------------------------------------------

void func_800D3554(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t position = frame(0x20);  // the set-up position
  for (uint32_t a = 0; a < 12; a += 4) wr32(rdram, position + a, 0);
  bool setup = false;
  uint8_t on = 0;
  // Carried as the raw bits of a float throughout, since it is only copied and passed on. The
  // default holds unless opcode 42 comes after opcode 8 in the set-up call.
  uint32_t scalar = rd32(rdram, kKind59DefaultScalar);

  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    const uint32_t object = rd32(rdram, slot + kObject);
    switch (op) {
      case 3:
        if (setup) {
          set_script_point(rdram, position);
        } else if (object != 0) {
          add_script_move(rdram, object + kKind59Position);
        }
        break;
      case 8: setup = true; break;
      case 29: case 30:
        if (setup) {
          on = op == 30 ? 1 : 0;
        } else if (object != 0) {
          wr8(rdram, object + kKind59Switch, op == 30 ? 1 : 0);
        }
        break;
      case 42:
        if (setup) {
          scalar = rd32(rdram, kScalar);
        } else if (object != 0) {
          wr32(rdram, object + kKind59Scalar, rd32(rdram, kScalar));
        }
        break;
      default: break;
    }
  });
  if (run == ScriptRun::kEnded) {
    const uint32_t object = rd32(rdram, slot + kObject);
    // The object is not removed here; it is only told to end through this byte.
    if (object != 0) wr8(rdram, object + kKind59End, 1);
    end_script(rdram, slot);
    return;
  }
  if (!setup) return;
  // Made after the loop, when position and scalar are final. The switch is not among the arguments
  // and so is written afterwards.
  const uint32_t object = call(rdram, ctx, objects::kSpawnObjectKind59, {position, 0, scalar});
  if (object != 0) wr8(rdram, object + kKind59Switch, on);
  // A failed spawn stores 0, and the object's commands are then skipped.
  wr32(rdram, slot + kObject, object);
}

// ---- command 32: kind-1 objects --------------------------------------------------------------------

void func_800D39F8(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x28);
  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    if (op == 20) {
      // The object is taken where it stands and no position is saved, so the end of this script
      // puts nothing back.
      const uint32_t object = nearest(rdram, ctx, kKind1, rdf(rdram, kX), rdf(rdram, kY), kKind1.handler_limit);
      wr32(rdram, slot + kObject, object);
      if (object != 0) wrf(rdram, object + kKind1Advance, 0.0f);
    } else if (op == 19) {
      const uint32_t object = rd32(rdram, slot + kObject);
      if (object == 0) return;
      // The mover is given the new total, not the step: from an advance of 0.5, a scalar of 0.25
      // passes 0.75, as float bits in an integer argument.
      const float advance = rdf(rdram, object + kKind1Advance) + rdf(rdram, kScalar2);
      call(rdram, ctx, objects::kMoveKind1Object, {object, float_bits(advance)});
    }
  });
  if (run == ScriptRun::kEnded) end_script(rdram, slot);
}

void func_800D3C64(uint8_t* rdram, quorl_context* ctx) { take_over_handler(rdram, ctx, kKind28); }
void func_800D404C(uint8_t* rdram, quorl_context* ctx) { take_over_handler(rdram, ctx, kKind31); }

}  // namespace game::scene
