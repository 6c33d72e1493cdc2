// The command handlers of the script camera, the two directional lights, the script's units and its
// armed objects, with the area effects and the music start every handler shares.
//
// A handler that makes its object does so in a set-up phase: an opcode 8 opens it, the opcodes up
// to the loop's stop collect the object's parameters in the invocation, and the object is made
// when the loop stops. Outside set-up the same opcodes act on the slot's object.
#include <cstdio>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/hooks.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/event_scripts.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"

namespace game::scene {

using namespace script;

namespace {

namespace cb = units::camera_block;
namespace ur = units::unit_record;
namespace us = units::unit_spawn;

// The armed object's process record (kind 16) as the handler uses it.
namespace ao {
// Byte offsets into the record. kEntry is a halfword that holds the collision-grid handle from the
// start of a rise to the end of the next sink, and 0xFFFF after that. kRaise is a byte that counts
// from 0 (down) to 255 (up).
constexpr uint32_t kSightCountdown = 0x0B, kPosition = 0x0C, kHeading = 0x18, kBaseAngle = 0x1A, kZone = 0x1C;
constexpr uint32_t kSightClear = 0x1D, kPresence = 0x1F, kType = 0x20, kRaise = 0x21, kEntry = 0x28;
constexpr uint32_t kSinkStart = 0x34;
// The states run in a ring: opcode 17 takes kDown to kRising, step_armed_height takes kRising to
// kUp, opcode 18 takes kUp to kSinking, and step_armed_height ends at kDown again. Firing is
// allowed in kUp only.
constexpr uint8_t kDown = 1, kUp = 2, kSinking = 3, kRising = 4;
constexpr uint8_t kFullyUp = 255;
}  // namespace ao

constexpr uint32_t kLoadRomResource = 0x80097D14;
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;

// The effect record of each area effect (0 for index 6: none).
constexpr uint32_t kAreaEffects[11] = {0x80115444, 0x801150A4, 0x8011551C, 0x80115868, 0x801159F4, 0x80115834,
                                       0,          0x80114EB0, 0x80114EC8, 0x80114EE0, 0x80114EF8};

// Camera constants (cartridge data).
constexpr uint32_t kCameraSwitchValue = 0x80074568;
// View scale = field of view * factor + addend, both floats. The wide-viewport multiplier is a
// double and has to be read as eight bytes.
constexpr uint32_t kCameraScaleFactor = 0x8007456C, kCameraScaleAddend = 0x80074570, kCameraScaleWide = 0x80074578;
constexpr uint32_t kNearPlane = 0x80074580, kProjectionScale = 0x80074584;
constexpr uint32_t kDefaultDrawDistance = 5000;
// The owner's first unit factor given to a script unit's owner.
constexpr uint32_t kScriptUnitFactor = 0x8007448C;
constexpr uint32_t kOwnerFactor = units::player_record::kFactors;
constexpr uint32_t kUnitPendingFlags = 0x4A4;  // u16 of the UnitRecord
constexpr uint32_t kMapItemFlags = 48;         // byte of the map item's record
constexpr uint8_t kScriptOwner = 1;
constexpr uint16_t kRounds = 10000;
// The weapons of opcodes 9 and 10 by the command register.
constexpr uint32_t kScriptWeapons[6] = {1, 2, 3, 4, 9, 12};
// Doubles as the "no opcode 10 seen" value of a set-up, because arm_unit ignores an index this
// large.
constexpr uint32_t kWeapons = 6;

// The armed-object type record (96 bytes, cartridge data) from its raised height on: the raised
// height (float), the half size (a word, its low half used) and the raise rate (a signed word).
constexpr uint32_t kArmedTypes = 0x80123BD8, kArmedTypeBytes = 96;
// Offsets from the raised height, not from the start of the type record, since kArmedTypes already
// points at that field of type 0. Type 1 therefore has its raised height at 0x80123BD8 + 96 =
// 0x80123C38 and its raise rate at 0x80123C48.
constexpr uint32_t kRaisedHeight = 0, kHalfSizeLow = 6, kRaiseRate = 16;
constexpr uint32_t kRaisedKind = 0x1000;
constexpr uint8_t kAimed = 100;

// Reads the level pointer afresh on each call, so callers follow it if the word changes between
// opcodes.
uint32_t level(const uint8_t* rdram) { return rd32(rdram, level_environment::kWord); }
uint32_t sword(int32_t v) { return static_cast<uint32_t>(v); }
// Keeps the low 16 bits and sign-extends them to a full argument word: -5 becomes 0xFFFFFFFB, and
// 40000, which does not fit, becomes -25536.
uint32_t s16_word(int32_t v) { return sword(static_cast<int16_t>(v)); }
// Drops the fraction toward zero before the 16-bit wrap, so -3.7 gives -3, not -4.
uint32_t trunc16(float v) { return s16_word(quorl::trunc_w_s(v)); }

// Copies the three byte registers of the current command to consecutive addresses; each colour
// opcode of the camera and the lights ends here.
void write_triple(uint8_t* rdram, uint32_t a) {
  wr8(rdram, a, rd8(rdram, kTriple1));
  wr8(rdram, a + 1, rd8(rdram, kTriple2));
  wr8(rdram, a + 2, rd8(rdram, kTriple3));
}

// Clears before it sets, so a bit named in both masks ends up set.
void set_slot_flags(uint8_t* rdram, uint32_t slot, uint16_t set, uint16_t clear) {
  wr16(rdram, slot + kFlags, static_cast<uint16_t>((rd16(rdram, slot + kFlags) & ~clear) | set));
}

// ---- units --------------------------------------------------------------------------------------

// Opcode 10 on a unit: weapon 1's rounds and automatic fire of slot 0 for k = 0, weapon k's place in
// slot 1 with its rounds and automatic fire of slot 1 for k = 1..5.
void arm_unit(uint8_t* rdram, uint32_t slot, uint32_t unit, uint32_t k) {
  // Also the normal way out for a set-up without an opcode 10, which passes kWeapons.
  if (k >= kWeapons) return;
  const uint32_t weapon = kScriptWeapons[k];
  // Index 0 leaves the weapon slots alone and only fills the rounds of weapon 1. The others go
  // into the second word of the slot table: k = 4 stores weapon 9 there.
  if (k != 0) wr32(rdram, unit + ur::kSlotWeapons + 4, weapon);
  // The rounds are halfwords indexed by weapon number, not by k or by slot, so weapon 9 has its
  // count at kAmmo + 18.
  wr16(rdram, unit + ur::kAmmo + 2 * weapon, kRounds);
  set_slot_flags(rdram, slot, k == 0 ? kAutoFire0 : kAutoFire1, 0);
}

// Replaces the unit by a map item made from its type, place, heading and owner. The item must be
// spawned first, because its arguments and its flags are read from the unit's record. When no item
// is made, the unit is still removed from its owner.
void wreck_unit(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint32_t item = call(rdram, ctx, weapons::kSpawnMapItem,
                             {rd32(rdram, unit + ur::kType), unit + ur::kPosition, rd8(rdram, unit + ur::kZone),
                              rd16(rdram, unit + ur::kHeading)},
                             {rd32(rdram, unit + ur::kOwner), rd16(rdram, unit + ur::kGridEntry), 0});
  // Only the low byte of the pending flags fits: the six bits of opcode 12 and the lowest two bits
  // of opcode 41's value.
  if (item != 0) wr8(rdram, item + kMapItemFlags, static_cast<uint8_t>(rd16(rdram, unit + kUnitPendingFlags)));
  call(rdram, ctx, units::kRemoveUnitFromOwner, {unit});
}

// `keep` masks the bits that survive. Opcode 12 passes 0xFFC0 to replace bits 0 to 5, and opcode
// 41 passes 0xF83F to replace bits 6 to 10, so neither disturbs the other's field. `bits` is not
// masked here, so its value has to fit the field.
void set_pending_bits(uint8_t* rdram, uint32_t unit, uint16_t keep, uint16_t bits) {
  wr16(rdram, unit + kUnitPendingFlags, static_cast<uint16_t>((rd16(rdram, unit + kUnitPendingFlags) & keep) | bits));
}

// ---- armed objects ------------------------------------------------------------------------------

uint32_t armed_type(const uint8_t* rdram, uint32_t object) {
  return kArmedTypes + kArmedTypeBytes * rd8(rdram, object + ao::kType);
}

// Does not test the state itself; both callers first check that the object is fully up.
void fire_armed_object(uint8_t* rdram, quorl_context* ctx, uint32_t object) {
  wr8(rdram, object + ao::kSightCountdown, kAimed);
  wr8(rdram, object + ao::kSightClear, 1);
  call(rdram, ctx, weapons::kFireProjectile37,
       {object, object + ao::kPosition, rd16(rdram, object + ao::kHeading), rd8(rdram, object + ao::kZone)});
}

void raise_armed_object(uint8_t* rdram, quorl_context* ctx, uint32_t object) {
  // A repeated opcode 17 does nothing while the object is rising or up, which also keeps it from
  // registering a second grid entry over the first handle.
  if (rd8(rdram, object + ao::kPresence) != ao::kDown || rd8(rdram, object + ao::kType) != 1) return;
  wr8(rdram, object + ao::kPresence, ao::kRising);
  const uint32_t t = armed_type(rdram, object);
  const int32_t r = rds16(rdram, t + kHalfSizeLow);
  const uint32_t h = trunc16(rdf(rdram, object + ao::kPosition + 8));
  // The top is worked out from the already truncated base: a base of 12.9 and a raised height of
  // 50.5 give h = 12 and top = 62, where the untruncated sum would give 63.
  const uint32_t top = trunc16(static_cast<float>(static_cast<int32_t>(h)) + rdf(rdram, t + kRaisedHeight));
  // The object enters the collision grid at full height as soon as the rise begins, as a square of
  // half size r around its position. step_armed_height releases the entry only when a later sink
  // is complete.
  const uint32_t entry = call(rdram, ctx, collision::kGridRegister,
                              {object, trunc16(rdf(rdram, object + ao::kPosition)),
                               trunc16(rdf(rdram, object + ao::kPosition + 4)), 0},
                              {s16_word(-r), s16_word(r), s16_word(-r), s16_word(r), h, top,
                               rd16(rdram, object + ao::kBaseAngle), kRaisedKind, rd8(rdram, object + ao::kZone)});
  wr16(rdram, object + ao::kEntry, static_cast<uint16_t>(entry));
}

// Moves the raise counter by one frame's share of the type's rate. The counter is a byte, so the
// fraction is dropped at each step: with a step of 2.5, a counter of 10 becomes 12 when rising and
// 7 when sinking.
void step_armed_height(uint8_t* rdram, quorl_context* ctx, uint32_t object) {
  const uint8_t state = rd8(rdram, object + ao::kPresence);
  if (state != ao::kSinking && state != ao::kRising) return;
  const float step = rdf(rdram, kFrameTimeScale) * static_cast<float>(rds32(rdram, armed_type(rdram, object) + kRaiseRate));
  const float counter = static_cast<float>(rd8(rdram, object + ao::kRaise));
  if (state == ao::kSinking) {
    const int32_t n = quorl::trunc_w_s(counter - step);
    // Testing before the store keeps a negative result from wrapping in the byte. With a step of
    // 8, a sink from 255 reaches 7 after 31 calls and ends on the 32nd.
    if (n > 0) {
      wr8(rdram, object + ao::kRaise, static_cast<uint8_t>(n));
      return;
    }
    wr8(rdram, object + ao::kRaise, 0);
    wr8(rdram, object + ao::kPresence, ao::kDown);
    // The handle must be released before the next line overwrites it with the "no entry" value.
    call(rdram, ctx, collision::kGridRelease, {rd16(rdram, object + ao::kEntry)});
    wr16(rdram, object + ao::kEntry, 0xFFFF);
  } else {
    const int32_t n = quorl::trunc_w_s(counter + step);
    // 255 is kept for the finished state. With a step of 8 the counter reaches 248 after 31 calls;
    // the next sum, 256, would not fit the byte and is stored as 255.
    if (n <= 254) {
      wr8(rdram, object + ao::kRaise, static_cast<uint8_t>(n));
      return;
    }
    wr8(rdram, object + ao::kRaise, ao::kFullyUp);
    wr8(rdram, object + ao::kPresence, ao::kUp);
  }
}

}  // namespace

// ---- the shared opcodes -----------------------------------------------------------------------------

void script_area_effect(uint8_t* rdram, quorl_context* ctx, uint32_t index, uint32_t position) {
  // The range test has to come first, as it guards the table read. Index 6 has no effect record
  // and leaves without sending a message either.
  if (index > 10 || kAreaEffects[index] == 0) return;
  uint32_t extra = 0;
  if (index == 0) {
    // Sent before the effect is spawned because its result is passed on as the effect's last
    // argument. The other indices pass 0.
    extra = call(rdram, ctx, objects::kSendAreaMessage, {position, 0, 0, 100}, {2, 0});
  } else if (index == 1) {
    call(rdram, ctx, kBroadcastAreaMessage, {0, position, 172, 50}, {0, 14982410});
  }
  call(rdram, ctx, weapons::kSpawnEffect, {position, 0, 0, float_bits(1.0f)}, {kAreaEffects[index], extra});
}

// Adds the command's x, y and z to the point, so the script gives an offset here, while
// set_script_point stores the same registers as an absolute place.
void add_script_move(uint8_t* rdram, uint32_t a) {
  wrf(rdram, a, rdf(rdram, a) + rdf(rdram, kX));
  wrf(rdram, a + 4, rdf(rdram, a + 4) + rdf(rdram, kY));
  wrf(rdram, a + 8, rdf(rdram, a + 8) + rdf(rdram, kZ));
}

// Copies the registers as raw words, which keeps the float bits unchanged.
void set_script_point(uint8_t* rdram, uint32_t a) {
  wr32(rdram, a, rd32(rdram, kX));
  wr32(rdram, a + 4, rd32(rdram, kY));
  wr32(rdram, a + 8, rd32(rdram, kZ));
}

// The first start after the flag was cleared uses parameter 1 and sets the flag; later starts use
// 20. Opcode 8 of the script camera clears the flag, so a new camera script begins with 1 again.
void script_start_music(uint8_t* rdram, quorl_context* ctx) {
  if (rd8(rdram, kMusicStarted) != 0) {
    wr8(rdram, kMusicParam, 20);
  } else {
    wr8(rdram, kMusicParam, 1);
    wr8(rdram, kMusicStarted, 1);
  }
  call(rdram, ctx, kLoadRomResource, {rd8(rdram, kCommandReg), rd8(rdram, kMusicParam)});
}

void func_800D0DF8(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t index = quorl::arg_u32(ctx, quorl::r_a0) & 0xFF, position = quorl::arg_u32(ctx, quorl::r_a1);
  Frame frame(rdram, ctx, 0x20);
  script_area_effect(rdram, ctx, index, position);
}

// ---- command 0: the script camera ---------------------------------------------------------------

void func_800D25E0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x48);
  // The opcodes only note what they changed. The matrices are built once after the loop, however
  // many moves one run holds.
  bool moved = false, projection = false;
  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    // Read again for each opcode because opcode 8 can switch the block in the middle of a run, and
    // the opcodes after it must act on the new one.
    const uint32_t block = rd32(rdram, kCameraBlockWord);
    const uint32_t lighting = level(rdram);
    switch (op) {
      case 3: add_script_move(rdram, block + cb::kEye); moved = true; break;
      case 4: add_script_move(rdram, block + cb::kLookAt); moved = true; break;
      case 5: {
        const uint32_t flags[3] = {kXPresent, kYPresent, kZPresent}, regs[3] = {kX, kY, kZ};
        for (uint32_t k = 0; k < 3; ++k) {
          // A component that the command leaves out keeps its old value, and a command with none
          // present does not cause a new view matrix. Unlike the eye and the look-at point, the up
          // vector is set, not added to.
          if (rd8(rdram, flags[k]) == 0) continue;
          wr32(rdram, block + cb::kUp + 4 * k, rd32(rdram, regs[k]));
          moved = true;
        }
        break;
      }
      case 6: case 43: {
        const float fov = rdf(rdram, kScalar);
        wrf(rdram, kFieldOfView, fov);
        float scale = fov * rdf(rdram, kCameraScaleFactor) + rdf(rdram, kCameraScaleAddend);
        if (wide_viewport(rd32(rdram, kViewportList))) {
          // The product is taken in double precision and rounded to float once.
          scale = static_cast<float>(static_cast<double>(scale) * rdd(rdram, kCameraScaleWide));
        }
        wrf(rdram, kViewScale, scale);
        projection = true;
        break;
      }
      case 8:
        wr32(rdram, kCameraBlockWord, kCameraBlock);
        wr8(rdram, kDrawDistanceHold, 0);
        wr8(rdram, kMusicStarted, 0);
        // Clears nine consecutive floats from the look-at point on. An opcode 4 that follows in
        // the set-up adds to zero and so places the point absolutely.
        for (uint32_t k = 0; k < 9; ++k) wrf(rdram, kCameraBlock + cb::kLookAt + 4 * k, 0.0f);
        wr32(rdram, slot + kObject, kCameraBlock);
        wr32(rdram, kCameraSwitch, rd32(rdram, kCameraSwitchValue));
        break;
      case 13:
        // No zone index is added, so the ambient colour goes to the first zone only.
        write_triple(rdram, lighting + level_environment::kZones + level_zone::kAmbient);
        break;
      case 14: write_triple(rdram, lighting + level_lighting::kClearColour); break;
      case 44:
        // The halfword is widened to a word, giving 0 to 65535. Opcodes 44 and 45 do not ask for a
        // new projection themselves; this handler builds one only when opcode 6 or 43 is in the
        // same run.
        wr32(rdram, kDrawDistance, rd16(rdram, kWord));
        wr8(rdram, kDrawDistanceHold, 1);
        break;
      case 45:
        wr32(rdram, kDrawDistance, kDefaultDrawDistance);
        wr8(rdram, kDrawDistanceHold, 0);
        break;
      case 48: write_triple(rdram, lighting + level_lighting::kPrimColour); break;
      case 49: write_triple(rdram, lighting + level_lighting::kEnvColour); break;
      default: break;
    }
  });
  // An ended script leaves before the matrices, so moves made in its last run are not built into
  // them.
  if (run == ScriptRun::kEnded) {
    end_script(rdram, slot);
    return;
  }
  if (moved) {
    // The vectors go as x, height, y.
    const uint32_t block = rd32(rdram, kCameraBlockWord);
    // Hands over the float's bits as an argument word. An eye of x 10, y 20, height 5 is passed as
    // 10, 5, 20.
    auto component = [&](uint32_t v, uint32_t k) { return rd32(rdram, block + v + 4 * k); };
    call(rdram, ctx, audio::kLookAtMatrixF,
         {block + cb::kViewMatrix, component(cb::kEye, 0), component(cb::kEye, 2), component(cb::kEye, 1)},
         {component(cb::kLookAt, 0), component(cb::kLookAt, 2), component(cb::kLookAt, 1), component(cb::kUp, 0),
          component(cb::kUp, 2), component(cb::kUp, 1)});
  }
  if (projection) {
    // The draw distance travels to the hook in register v1 and is read back from there, so a value
    // the hook leaves in v1 becomes the far plane. Reading kDrawDistance again instead would lose
    // it.
    quorl::set_gpr_s32(ctx, quorl::r_v1, rd32(rdram, kDrawDistance));
    raise_small_limit_hook(rdram, ctx);
    const float far_plane = static_cast<float>(static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_v1)));
    call(rdram, ctx, audio::kPerspectiveMatrixF,
         {kProjection, kPerspNorm, rd32(rdram, kFieldOfView), rd32(rdram, kAspect)},
         {rd32(rdram, kNearPlane), float_bits(far_plane), rd32(rdram, kProjectionScale)});
  }
}

// ---- commands 1 and 2: the directional lights ---------------------------------------------------

void func_800D37D0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x20);
  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    // Command 2 selects the second light; any other command number selects the first.
    const uint32_t light = level(rdram) + (rd16(rdram, slot + kCommand) == 2 ? level_lighting::kLight2 : level_lighting::kLight1);
    if (op == 15) {
      write_triple(rdram, light);
    } else if (op == 7) {
      // Bytes 3 to 5 of the light are guarded by the x, z and y flags in that order, matching the
      // x, height, y order of the camera vectors. A byte whose flag is clear keeps its value.
      const uint32_t parts[3][2] = {{kXPresent, kColour1}, {kZPresent, kColour2}, {kYPresent, kColour3}};
      for (uint32_t k = 0; k < 3; ++k) {
        if (rd8(rdram, parts[k][0]) != 0) wr8(rdram, light + 3 + k, rd8(rdram, parts[k][1]));
      }
    }
  });
  if (run == ScriptRun::kEnded) end_script(rdram, slot);
}

// ---- commands 10..24: units ------------------------------------------------------------------------

void func_800D1C90(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x80);
  const uint32_t params = frame(0x40);  // the UnitSpawnParams of a set-up
  // Fields that no opcode fills must reach createUnit as zero, not as old stack contents.
  for (uint32_t k = 0; k < us::kBytes; k += 4) wr32(rdram, params + k, 0);
  bool setup = false, wreck = false;
  uint16_t pending_flags = 0, pending_hit_points = 0;
  uint32_t arming = kWeapons;  // the opcode 10 of a set-up, armed once the unit exists

  uint32_t unit = rd32(rdram, slot + kObject);
  if (unit != 0) {
    // The unit died by other means since the last run. The slot lets go of it without a destroy
    // call, and no further opcode is run on the dead record.
    if ((rd32(rdram, unit + ur::kFlags) & ur::kAlive) == 0) {
      wr32(rdram, slot + kNext, 0);
      wr32(rdram, slot + kObject, 0);
      return;
    }
    // Saves x, y and heading before any opcode moves the unit, so the record holds both the old
    // and the new place after this run.
    wr32(rdram, unit + ur::kPrevious, rd32(rdram, unit + ur::kPosition));
    wr32(rdram, unit + ur::kPrevious + 4, rd32(rdram, unit + ur::kPosition + 4));
    wr16(rdram, unit + ur::kHeading + 2, rd16(rdram, unit + ur::kHeading));
  }

  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    const uint32_t k = rd8(rdram, kCommandReg);
    const bool on_unit = !setup && unit != 0;
    switch (op) {
      case 3:
        if (setup) {
          // In set-up the point is absolute and the heading is taken even when the command has
          // none. On a live unit the point is an offset, and the angles change only when present.
          set_script_point(rdram, params + us::kPosition);
          wr16(rdram, params + us::kHeading, rd16(rdram, kAngle));
        } else if (unit != 0) {
          add_script_move(rdram, unit + ur::kPosition);
          if (rd8(rdram, kAnglePresent) != 0) wr16(rdram, unit + ur::kHeading, rd16(rdram, kAngle));
          if (rd8(rdram, kAngle2Present) != 0) wr16(rdram, unit + ur::kTurret, rd16(rdram, kAngle2));
        }
        break;
      case 8: {
        wr16(rdram, slot + kFlags, 0);
        setup = true;
        const uint16_t command = rd16(rdram, slot + kCommand);
        // Commands 10 to 24 stand for unit types 0 to 14, so command 17 makes type 7. Other
        // commands leave the type at 0.
        if (command >= 10 && command <= 24) wr32(rdram, params + us::kType, command - 10u);
        break;
      }
      case 9:
        if (on_unit && k < kWeapons) call(rdram, ctx, units::kFireUnitWeapon, {unit, kScriptWeapons[k], 0});
        break;
      case 10:
        if (setup) {
          if (k < kWeapons) {
            set_slot_flags(rdram, slot, k == 0 ? kAutoFire0 : kAutoFire1, 0);
            // Only the last index is kept for arm_unit, while the automatic-fire flags of several
            // opcodes add up.
            arming = k;
          }
        } else if (unit != 0) {
          arm_unit(rdram, slot, unit, k);
        }
        break;
      case 11: set_slot_flags(rdram, slot, 0, k != 0 ? kAutoFire1 : kAutoFire0); break;
      case 12:
        if (setup) {
          // Set-up gathers the bits by OR from zero; on a live unit the same opcode replaces the
          // whole field.
          pending_flags = static_cast<uint16_t>(pending_flags | k);
        } else if (unit != 0) {
          set_pending_bits(rdram, unit, 0xFFC0, static_cast<uint16_t>(k));
        }
        break;
      case 16:
        if (setup) {
          script_area_effect(rdram, ctx, k, params + us::kPosition);
        } else if (unit != 0) {
          script_area_effect(rdram, ctx, k, unit + ur::kPosition);
        }
        break;
      case 38:
        if (setup) {
          pending_hit_points = rd16(rdram, kWord);
        } else if (unit != 0) {
          wr32(rdram, unit + ur::kHitPoints, rd16(rdram, kWord));
        }
        break;
      case 39:
        if (setup) {
          // Put off until the unit exists and has its pending flags, since wreck_unit copies both
          // its place and those flags to the map item.
          wreck = true;
        } else if (unit != 0) {
          wreck_unit(rdram, ctx, unit);
        }
        break;
      case 41:
        if (setup) {
          pending_flags = static_cast<uint16_t>(pending_flags | (k << 6));
        } else if (unit != 0) {
          set_pending_bits(rdram, unit, 0xF83F, static_cast<uint16_t>(k << 6));
        }
        break;
      case 46:
        if (setup) {
          // A toggle, so two of these in one set-up cancel out.
          pending_flags ^= 0x2000;
        } else if (unit != 0) {
          wr16(rdram, unit + kUnitPendingFlags, rd16(rdram, unit + kUnitPendingFlags) ^ 0x2000);
        }
        break;
      default: break;
    }
  });
  if (run == ScriptRun::kEnded) {
    if (unit != 0) call(rdram, ctx, units::kDestroyUnit, {unit, 0, 255});
    end_script(rdram, slot);
    return;
  }

  if (setup) {
    // Written after the loop so that these fields have fixed values whatever the script held; only
    // type, position and heading come from it.
    wr32(rdram, params + us::kGroup, sword(ur::kNoGroup));
    wr32(rdram, params + us::kBehaviour, 0);
    wr32(rdram, params + us::kFlags, 0);
    wr32(rdram, params + us::kGrants, 0);
    wr32(rdram, params + us::kGrants + 4, 0);
    wr32(rdram, params + us::kGenerator, 0);
    wr8(rdram, params + us::kZone, 0);
    wr8(rdram, params + us::kOwner, kScriptOwner);
    unit = call(rdram, ctx, units::kCreateUnit, {params});
    if (unit == 0) {
      std::fprintf(stderr, "Event-script unit of type %u not made: createUnit refused it\n",
                   rd32(rdram, params + us::kType));
    } else {
      wr32(rdram, unit + ur::kLastShots, 0);
      wr32(rdram, unit + ur::kLastShots + 4, 0);
      const uint32_t owner = rd32(rdram, unit + ur::kOwner);
      // The owner word can be 0, in which case there is no record to write the factor to.
      if (owner != 0) wr32(rdram, owner + kOwnerFactor, rd32(rdram, kScriptUnitFactor));
      wr16(rdram, unit + kUnitPendingFlags, pending_flags);
      // 0 means that opcode 38 did not give a value, and the hit points set by createUnit stay.
      if (pending_hit_points != 0) wr32(rdram, unit + ur::kHitPoints, pending_hit_points);
      wr32(rdram, slot + kObject, unit);
      // Comes after the slot's object is stored and before a wreck, which removes the unit from
      // its owner.
      arm_unit(rdram, slot, unit, arming);
      if (wreck) wreck_unit(rdram, ctx, unit);
    }
  }

  // Read again because the set-up may just have filled the slot; a refused unit leaves it empty
  // and there is nothing to fire. A new unit with automatic fire shoots in the same run that made
  // it.
  unit = rd32(rdram, slot + kObject);
  if (unit == 0) return;
  const uint16_t flags = rd16(rdram, slot + kFlags);
  if ((flags & kAutoFire0) != 0) call(rdram, ctx, units::kFireWeaponSlot, {unit, 0, 0xFFFFFFFF, 0});
  if ((flags & kAutoFire1) != 0) call(rdram, ctx, units::kFireWeaponSlot, {unit, 1, 0xFFFFFFFF, 0});
}

// ---- commands 30 and 31: armed objects --------------------------------------------------------------

void func_800D2B44(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x60);
  const uint32_t position = frame(0x40);  // the set-up position
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, position + k, 0);
  bool setup = false;
  uint32_t variant = 0, heading = 0;

  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op) {
    // Taken from the slot for each opcode. During a set-up the object does not exist yet, so
    // opcodes that need one test for 0.
    const uint32_t object = rd32(rdram, slot + kObject);
    switch (op) {
      case 3:
        if (setup) {
          set_script_point(rdram, position);
          heading = rd16(rdram, kAngle);
        } else if (object != 0 && rd8(rdram, kAnglePresent) != 0) {
          wr16(rdram, object + ao::kHeading, rd16(rdram, kAngle));
        }
        break;
      case 8:
        setup = true;
        // Command 31 asks for variant 1 and command 30 for variant 0.
        variant = rd16(rdram, slot + kCommand) == 31 ? 1 : 0;
        break;
      case 9:
        if (!setup && object != 0 && rd8(rdram, object + ao::kPresence) == ao::kUp) fire_armed_object(rdram, ctx, object);
        break;
      case 10: if (!setup) set_slot_flags(rdram, slot, kAutoFire0, 0); break;
      case 11: if (!setup) set_slot_flags(rdram, slot, 0, kAutoFire0); break;
      case 16:
        if (object != 0) script_area_effect(rdram, ctx, rd8(rdram, kCommandReg), object + ao::kPosition);
        break;
      case 17: if (!setup && object != 0) raise_armed_object(rdram, ctx, object); break;
      case 18:
        // The counterpart of opcode 17: only type 1 can sink, and only from fully up. The grid
        // entry stays until step_armed_height finishes the sink.
        if (!setup && object != 0 && rd8(rdram, object + ao::kPresence) == ao::kUp && rd8(rdram, object + ao::kType) == 1) {
          wr8(rdram, object + ao::kPresence, ao::kSinking);
          wr32(rdram, object + ao::kSinkStart, rd32(rdram, kFrameCounter));
        }
        break;
      default: break;
    }
  });
  if (run == ScriptRun::kEnded) {
    const uint32_t object = rd32(rdram, slot + kObject);
    // The object is ended through the damage path with 10000 points instead of being removed
    // directly.
    if (object != 0) call(rdram, ctx, weapons::kDamageObject, {object, 10000, 0});
    end_script(rdram, slot);
    return;
  }
  if (setup) {
    const uint32_t object =
        call(rdram, ctx, weapons::kSpawnArmedObject16, {variant, position, heading, 0}, {0, 0, 0});
    if (object == 0) std::fprintf(stderr, "Event-script armed object of variant %u not made: no record\n", variant);
    // Stored even when it is 0, so the slot does not keep an earlier object and the later steps
    // are skipped.
    wr32(rdram, slot + kObject, object);
    wr16(rdram, slot + kFlags, 0);
  }
  const uint32_t object = rd32(rdram, slot + kObject);
  if (object == 0) return;
  // Fires before the height step: an object that gets fully up in this run shoots from the next
  // run on, and one told to sink in this run no longer shoots.
  if ((rd16(rdram, slot + kFlags) & kAutoFire0) != 0 && rd8(rdram, object + ao::kPresence) == ao::kUp) {
    fire_armed_object(rdram, ctx, object);
  }
  step_armed_height(rdram, ctx, object);
}

}  // namespace game::scene
