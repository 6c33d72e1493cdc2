// The unit draw. func_80092C38 builds the body matrix M and the turret matrix T in its console
// stack frame, a short display-list command list (render mode, environment colour, one tile-size
// command for scrolling parts) and queues the type's parts per view through the model queues.
#include "game/units/unit_draw.h"

#include "game/boot/boot.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/players.h"
#include "game/weapons/contract.h"

namespace game::units {

namespace ur = unit_record;
namespace ut = unit_type;
namespace pr = player_record;
namespace dd = draw_data;

using quorl::trunc_w_s;

namespace {

constexpr uint32_t kSetViewOverlayColor = 0x800998A8;
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0, kSetMatrixTranslation = 0x8009EF30;
constexpr uint32_t kSetMatrixYawTranslationXZ = 0x8009EF4C, kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kSetMatrixEulerRotation = 0x8009F090, kMultiplyMatrices = 0x8009F4B4;
constexpr uint32_t kMultiplyMatrices3 = 0x8009F538, kScaleMatrix = 0x8009F824;
constexpr uint32_t kRotateMatrixZ = 0x8009F8A0, kRotateMatrixY = 0x8009FA04, kRotateMatrixX = 0x8009FB68;
constexpr uint32_t kBuildObjectMatrix = 0x8009FCCC;

// Unit fields of the draw beside those of the contract.
constexpr uint32_t kGroundPitch = 0x64, kGroundRoll = 0x66, kTiltPitch = 0x68, kTiltRoll = 0x6A;
constexpr uint32_t kCornerContacts = 0x8C;
constexpr uint32_t kSpring2 = 0x1EC;
constexpr uint32_t kRollExtent = 0x274;
// Eight matrices of 64 bytes fill 0x29C to 0x49B, so the stamp follows the ring directly and a
// longer ring would overwrite it.
constexpr uint32_t kTrailRing = 0x29C, kTrailStamp = 0x49C;
constexpr uint32_t kColourId = 0x4A4, kAttachedCount = 0x4A6, kAttached = 0x4A8;
constexpr uint32_t kSizeScale = 0x4C0, kTeleportHold = 0x4C4, kAirborneFrame = 0x4C8;
// Unit flags.
constexpr uint32_t kPad = 0x2, kBarrelSelector = 0x4, kVanished = 0x8, kTimedStates = 0x30, kHidden = 0x80;
constexpr uint32_t kProjectedImage = 0x1000, kAirborne = 0x8000;
// Unit type fields.
constexpr uint32_t kIntactCount = 0x0, kIntactParts = 0x4, kDamagedCount = 0x8, kDamagedParts = 0xC;
constexpr uint32_t kHalfLength = 0x16, kHeight = 0x1E, kRecoilTime = 0x30, kShadowModel = 0x54;
constexpr uint32_t kOverlayModel = 0x6C, kTurretMount = 0x94, kPartOffset = 0xA4, kTrailModel = 0xBC;
constexpr uint32_t kHasTurret = 0x1;

// Display-list commands.
constexpr uint32_t kSetRenderMode0 = 0xE200001C, kSetRenderMode1 = 0xC8104A50;
constexpr uint32_t kSetPrimColor = 0xFA000000, kSetEnvColor = 0xFB000000, kSetTileSize = 0xF2000000;

// The frame of func_80092C38.
constexpr uint32_t kM = 0x40, kT = 0x88, kP = 0xD0, kR = 0x118, kS = 0x160;  // MatrixFs, 68 bytes
// Five commands of 8 bytes end at 0x1D0, where kPartCommands begins. The draw uses three at most:
// render mode, environment colour and one scroll.
constexpr uint32_t kCommands = 0x1A8;  // five commands
constexpr uint32_t kPartCommands = 0x1D0;  // two commands of a part with its own colours
constexpr uint32_t kPoint = 0x1E0, kVector = 0x1F0, kShimmer = 0x200, kRgb = 0x210;
// Must not overlap the matrices above, since results are built here while their inputs are still
// being read.
constexpr uint32_t kTmp = 0x220;  // the product of a rotation or multiplication, copied back
constexpr uint32_t kDrawFrame = 0x270;

constexpr uint32_t kExtractFiveBitField = 0x800D0960;

bool scripted(const uint8_t* rdram) { return rds32(rdram, frontend::match_setup::kMatchKind) == 10; }
uint32_t model_of(const uint8_t* rdram, uint32_t slot) { return rd32(rdram, scene::kModelTable + 4 * slot); }
uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
// Counts from the fifth argument, so n = 0 is at 0x10 and n = 1 at 0x14 above the stack pointer.
// It has to run before a Frame is opened.
uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}
// The split constant is read from memory; both callers keep it in the word after their scale.
uint32_t u(const uint8_t* rdram, float x, uint32_t split_at) { return trunc_unsigned(x, rdf(rdram, split_at)); }
float s16f(const uint8_t* rdram, uint32_t a) { return static_cast<float>(rds16(rdram, a)); }

// Copies whole words, so the size has to be a multiple of 4. 64 bytes take the sixteen floats of a
// matrix, 68 take the word behind them too.
void copy(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t k = 0; k < bytes; k += 4) wr32(rdram, to + k, rd32(rdram, from + k));
}

// A byte of a + (b - a) f, truncated.
uint32_t blend(uint32_t a, uint32_t b, float f) {
  const float fa = static_cast<float>(a);
  return static_cast<uint32_t>(trunc_w_s(fa + (static_cast<float>(b) - fa) * f)) & 0xFF;
}
// The four bytes are blended one by one, so no channel carries into its neighbour. A byte going
// from 10 to 20 with f at 0.25 gives 12.5 and is cut to 12.
uint32_t blend_word(uint32_t a, uint32_t b, float f) {
  uint32_t out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) out |= blend((a >> shift) & 0xFF, (b >> shift) & 0xFF, f) << shift;
  return out;
}

// The squash of a matrix in place: the scales of the stage p is in, a shear that keeps the base
// on the ground and the height raised by the lift.
void squash(uint8_t* rdram, quorl_context* ctx, uint32_t m, uint32_t scratch, uint32_t tmp, float size, float height,
            float p, const dd::Squash& c) {
  auto K = [&](uint32_t a) { return rdf(rdram, a); };
  // sx, sh and sy scale the three axes, sh being the height. q ends up equal to sh in each of the
  // three stages and serves to work out the height lost.
  float sx, sh, sy, q;
  // The larger threshold is tested first, so p above t1 takes the first branch, p between t2 and
  // t1 the second and the rest the third.
  if (p > K(c.t1)) {
    const float b = K(c.c1) - (p - K(c.o1)) / K(c.d1);
    sx = K(c.a1), sh = K(c.a1), sy = K(c.a1) + b * K(c.k1), q = K(c.a1);
  } else if (p > K(c.t2)) {
    const float b = K(c.c2) - (p - K(c.o2)) / K(c.d2);
    sx = K(c.a2) + b * K(c.k2), sh = K(c.a2), sy = K(c.c2), q = K(c.a2);
  } else {
    const float h = (K(c.c3) - p / K(c.d3)) * K(c.k3) + K(c.e3);
    sx = K(c.c3), sh = h, sy = K(c.c3), q = h;
  }
  const float one = K(c.one);
  // The share of the height that is gone: with one at 1 and a height scale of 0.25, rest is 0.75.
  // Shear and lift both grow with it and vanish at full height.
  const float rest = one - q;
  for (uint32_t k = 0; k < 16; ++k) wrf(rdram, scratch + 4 * k, 0.0f);
  wrf(rdram, scratch + 0, sx);
  // This element feeds the first axis into the height, which makes the shear. Dividing by size
  // spreads the lost height over the length of the body.
  wrf(rdram, scratch + 4, height / size * rest * sx);
  wrf(rdram, scratch + 20, sh);
  wrf(rdram, scratch + 40, sy);
  wr32(rdram, scratch + 0x40, 0);
  const float lift = height * rest / K(c.lift);
  call(rdram, ctx, kMultiplyMatrices3, {scratch, m, tmp});
  for (uint32_t k : {0u, 1u, 2u}) {
    // The nine rotation and scale elements are all that is taken from the product. The translation
    // in m survives, and just its height is changed below.
    for (uint32_t j : {0u, 1u, 2u}) wr32(rdram, m + 16 * k + 4 * j, rd32(rdram, tmp + 16 * k + 4 * j));
    wrf(rdram, m + 16 * k + 12, 0.0f);
  }
  wrf(rdram, m + 52, rdf(rdram, m + 52) + lift);
  wrf(rdram, m + 60, one);
}

// The state of one draw call. func_80092C38 fills in flags, frame, mask, lights, fade and the
// command list step by step, and part and its helpers read them, so all of these must be settled
// before the first part is queued. It refers to the caller's Frame and cannot outlive it.
struct Draw {
  uint8_t* rdram;
  quorl_context* ctx;
  const Frame& frame;
  uint32_t unit, type, position, variant;
  uint32_t flags = 0, mask = 0, now = 0;
  uint32_t lights = 0, alpha = 0xFF, count = 0;
  // sequences_drawn is set by a barrel in recoil, which draws the sequences with its own matrix,
  // so that the end of the draw does not queue them a second time.
  bool render_mode = false, sequences_drawn = false;
  // Either 0 or the address of the shimmer block in the frame; it goes along with each part queued
  // through queue_rotated.
  uint32_t shimmer = 0;

  uint32_t tf(uint32_t k) const { return type + k; }
  uint32_t M() const { return frame(kM); }
  uint32_t T() const { return frame(kT); }
  uint32_t layer() const { return rd8(rdram, unit + ur::kZone); }
  uint32_t owner_index() const { return rd8(rdram, unit + ur::kOwnerIndex); }
  // Subtracting unsigned and then reading the result as signed keeps the age right when the
  // counter wraps: now 5 with stamp 0xFFFFFFFE gives 7.
  int32_t since(uint32_t stamp) const { return static_cast<int32_t>(now - rd32(rdram, unit + stamp)); }
  bool has_turret() const { return (rd32(rdram, tf(ut::kTypeFlags)) & kHasTurret) != 0; }
  uint32_t barrel_matrix() const { return has_turret() ? T() : M(); }

  // Appends one command of two words. There is no bounds check, so the number of callers has to
  // fit the room at kCommands.
  void command(uint32_t w0, uint32_t w1) {
    wr32(rdram, frame(kCommands) + 8 * count, w0);
    wr32(rdram, frame(kCommands) + 8 * count + 4, w1);
    ++count;
  }
  void matrix(uint32_t at) const { copy(rdram, at, dd::kMatrixTemplate, 68); }
  // The math routines write their result while they read: products go through kTmp.
  void rotate(uint32_t service, uint32_t m, uint32_t angle) const {
    call(rdram, ctx, service, {m, frame(kTmp), angle & 0xFFFF});
    copy(rdram, m, frame(kTmp), 64);
  }
  void product(uint32_t a, uint32_t b, uint32_t out) const {
    // Because the result is built in kTmp, out may be the same matrix as a or b, which the part
    // and turret matrices rely on.
    call(rdram, ctx, kMultiplyMatrices, {a, b, frame(kTmp)});
    copy(rdram, out, frame(kTmp), 64);
    wr32(rdram, out + 0x40, 0);
  }

  void queue_rotated(uint32_t model, uint32_t light_list, uint32_t m, uint32_t flag, uint32_t frame_index,
                     uint32_t commands, uint32_t commands_count) const {
    call(rdram, ctx, scene::kQueueRotatedModelForViews, {model, light_list, m, flag},
         {frame_index, mask, commands, commands_count, 0, shimmer});
  }
  // A part with the draw's command list and one more command appended (a scroll) when asked.
  void queue_part(uint32_t model, uint32_t m, uint32_t frame_index = 0, bool scroll = false, uint32_t w0 = 0,
                  uint32_t w1 = 0) {
    if (scroll) command(w0, w1);
    queue_rotated(model, lights, m, render_mode ? 1 : 0, frame_index, frame(kCommands), count);
    // Taking the count back drops the scroll again, so it does not reach the next part and its
    // slot can be reused.
    if (scroll) --count;
  }
  // A part with its own primitive and environment colours and the render-mode flag.
  void queue_coloured(uint32_t model, uint32_t light_list, uint32_t m, uint32_t prim, uint32_t env) const {
    // Uses the separate kPartCommands slot, so the draw's own list keeps its colour and render
    // mode for the parts that follow.
    const uint32_t c = frame(kPartCommands);
    wr32(rdram, c, kSetPrimColor), wr32(rdram, c + 4, prim);
    wr32(rdram, c + 8, kSetEnvColor), wr32(rdram, c + 12, env);
    queue_rotated(model, light_list, m, 1, 0, c, 2);
  }

  int32_t since_shot() const { return since(ur::kLastShots); }
  int32_t recoil_time() const { return rds32(rdram, tf(kRecoilTime)); }
  // Goes down evenly with the frames since the shot: a base of 1 with 4 of 10 frames gone gives
  // 0.6. Callers first check that the recoil is still running.
  float recoil_left(uint32_t base) const {
    return rdf(rdram, base) - static_cast<float>(since_shot()) / static_cast<float>(recoil_time());
  }

  // A part matrix: identity with a translation and an Euler rotation, times M.
  uint32_t part_matrix(float x, float height, float y, uint32_t a, uint32_t b) const {
    // The result lives in the shared kP slot, which the next part matrix overwrites, so the part
    // has to be queued before another one is built.
    const uint32_t p = frame(kP);
    matrix(p);
    call(rdram, ctx, kSetIdentityMatrix, {p});
    // The height goes into the middle element, as the second axis of these matrices points up.
    wrf(rdram, p + 48, x), wrf(rdram, p + 52, height), wrf(rdram, p + 56, y);
    call(rdram, ctx, kSetMatrixEulerRotation, {p, a & 0xFFFF, b & 0xFFFF, 0});
    product(p, M(), p);
    return p;
  }

  void barrel(uint32_t model, bool recoils) {
    const uint32_t base = barrel_matrix();
    // A barrel that is not the firing one, or whose recoil time is over, sits at its base matrix
    // without a shift.
    if (!recoils || since_shot() >= recoil_time()) return queue_part(model, base);
    const uint32_t r = frame(kR);
    copy(rdram, r, dd::kRecoilTemplate, 64);
    call(rdram, ctx, kSetIdentityMatrix, {r});
    // Shifts the barrel along its own long axis by the type's recoil distance times the share of
    // recoil left, so it jumps at the shot and slides back.
    wrf(rdram, r + 56, recoil_left(dd::kRecoilBase) * rdf(rdram, tf(0xA8)));
    const uint32_t p = frame(kP);
    matrix(p);
    product(r, base, p);
    queue_part(model, p);
    // The sequences use the shifted matrix so that they stay with the barrel while it moves.
    call(rdram, ctx, kDrawUnitSequences, {unit, p, mask});
    sequences_drawn = true;
  }

  void emblem(uint32_t model, uint32_t m) const {
    // The id stays 0 for a unit without an owner outside scripted scenes.
    uint32_t id = 0;
    if (scripted(rdram)) {
      id = call(rdram, ctx, kExtractFiveBitField, {rd16(rdram, unit + kColourId)});
    } else if (const uint32_t owner = rd32(rdram, unit + ur::kOwner)) {
      id = rd32(rdram, owner + pr::kDefinition);
    }
    call(rdram, ctx, objects::kDrawUnitPartModel, {model, m, id, mask});
  }

  // The kind from the type's part list decides which matrix carries the model and how it moves.
  // Kinds without an effect at the moment, such as the roll and boost parts, queue nothing.
  void part(uint32_t kind, uint32_t model) {
    switch (kind) {
      case 1: return queue_part(model, T());
      case 2:
      case 3: {
        // The two treads have separate offsets, 4 bytes apart, so they can run at different speeds
        // in a turn.
        const float scroll = rdf(rdram, unit + ur::kTreadOffsets + (kind == 2 ? 0 : 4));
        // The offset goes into the low 12 bits of the command word. The mask keeps a negative
        // offset out of the command code: -1 becomes 0xFFF.
        return queue_part(model, M(), 0, true, kSetTileSize + (static_cast<uint32_t>(trunc_w_s(scroll)) & 0xFFF),
                          0x0007C0FC);
      }
      // Kinds 4 and 5 are a pair of barrels. The selector flag picks the one that recoils: kind 4
      // when set, kind 5 when clear.
      case 4: return barrel(model, (flags & kBarrelSelector) != 0);
      case 5: return barrel(model, (flags & kBarrelSelector) == 0);
      case 6: return barrel(model, true);
      case 7:
        return queue_part(model, part_matrix(rdf(rdram, tf(kPartOffset)), rdf(rdram, tf(kPartOffset + 8)),
                                             rdf(rdram, tf(kPartOffset + 4)), rd16(rdram, unit + ur::kSpinAngle), 0));
      case 8:
      case 9: {
        const float x = rdf(rdram, tf(kPartOffset));
        // The same type offset serves both sides, mirrored in x for kind 8, and both parts turn
        // with the stick value.
        return queue_part(model, part_matrix(kind == 8 ? -x : x, rdf(rdram, tf(kPartOffset + 8)),
                                             rdf(rdram, tf(kPartOffset + 4)), 0, rd16(rdram, unit + ur::kStick)));
      }
      case 10: {
        const int32_t e = since_shot();
        if (e >= recoil_time()) return queue_part(model, M());
        int32_t v = trunc_w_s(recoil_left(dd::kMuzzleBase) * rdf(rdram, dd::kMuzzleScale)) - 32;
        // Clamped because the 12-bit mask below would turn a negative value into a large scroll. A
        // value of 100 before the subtraction leaves 68, which is placed 12 bits up as 0x44000.
        if (v < 0) v = 0;
        return queue_part(model, M(), 0, true, kSetTileSize + ((static_cast<uint32_t>(v) & 0xFFF) << 12), 0x001FC07C);
      }
      case 11: {
        const float s = since_shot() < recoil_time() ? recoil_left(dd::kScrollBase) * rdf(rdram, dd::kScrollScale) : 0.0f;
        return queue_part(model, T(), 0, true, kSetTileSize + (static_cast<uint32_t>(trunc_w_s(s)) & 0xFFF),
                          0x0007C0FC);
      }
      case 12: {
        const int32_t e = since_shot();
        uint32_t index = 0;
        // Runs the model frames up and down over 14 frames, two draw frames to a step: 1, 2, 3, 4,
        // 3, 2, 1, and then rests at 0. At e = 7 the index is 4, at e = 8 it is 7 - 4 = 3.
        if (e < 14) index = e / 2 < 4 ? static_cast<uint32_t>(e / 2 + 1) : static_cast<uint32_t>(7 - e / 2);
        return queue_part(model, T(), index);
      }
      case 13:
      case 14: {
        const uint32_t state = rd32(rdram, unit + ur::kRollState), roll = rd16(rdram, unit + ur::kRollAngle);
        // Kind 13 shows in roll state 1 past a quarter of each half turn: 0x5000 shows, 0x9000
        // does not, as its low 15 bits are 0x1000. Kind 14 shows in state 2 while bit 0x4000 is
        // clear, so 0x3000 shows and 0x5000 does not.
        const bool shown = kind == 13 ? state == 1 && (roll & 0x7FFF) >= 0x4001 : state == 2 && (roll & 0x4000) == 0;
        if (shown) queue_coloured(model, 0, M(), 0xF00000FF, 0xF0F00000);
        return;
      }
      case 15:
        if (rd32(rdram, unit + ur::kBoostEnd) == 0) return;
        // The random number takes 0 to 63 off the alpha, so it flickers between 192 and 255 from
        // draw to draw.
        return queue_coloured(model, lights, M(), 0x4DA5FF00 + (255 - (call(rdram, ctx, kRandInt) & 0x3F)), 0xFFFFFF00);
      case 16: {
        const uint32_t p = frame(kP);
        matrix(p);
        call(rdram, ctx, kSetIdentityMatrix, {p});
        // The height of this part follows the share of the top speed, so half speed lifts it by
        // half the scale.
        const float lift = rdf(rdram, unit + ur::kSpeed) / rdf(rdram, unit + ur::kTopSpeed) * rdf(rdram, dd::kSpeedMarkScale);
        // Built from position and heading alone, so the part stays level when the body tilts,
        // springs or rolls.
        call(rdram, ctx, kSetMatrixYawAndTranslation,
             {p, rd32(rdram, position), float_bits(lift), rd32(rdram, position + 4)}, {rd16(rdram, unit + ur::kHeading)});
        call(rdram, ctx, scene::kQueueModelForViews, {model, 0, p, 0}, {render_mode ? 1u : 0u, 0, mask});
        return;
      }
      case 17: return emblem(model, M());
      case 18: return emblem(model, T());
      default: switch_error("func_80092C38", 0x80092C38, 0);
    }
  }
};

}  // namespace

// Draws a unit at the given position. Variant 0 is the unit itself; other variants skip the trail
// and the hit fade and find their views by position. The call also changes the unit: it stores
// trail matrices, clears the hide mark, sets the hidden flag and updates the airborne flag, so it
// is more than a pure read.
void func_80092C38(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, 0), position = arg(ctx, 1), variant = arg(ctx, 2) & 0xFF;
  if (unit == 0) return;
  Frame frame(rdram, ctx, kDrawFrame);
  Draw d{rdram, ctx, frame, unit, ut::kTable + ut::kBytes * rd32(rdram, unit + ur::kType), position, variant};
  d.flags = rd32(rdram, unit + ur::kFlags);
  d.now = rd32(rdram, state::kFrameCounter);
  const uint32_t owner_index = d.owner_index(), layer = d.layer();
  const bool pad = (d.flags & kPad) != 0;
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4);

  // The carried counted objects circle above the unit.
  if (const uint32_t carried = rd32(rdram, unit + ur::kCarried)) {
    const uint32_t point = frame(kPoint);
    wrf(rdram, point, x), wrf(rdram, point + 4, y);
    wrf(rdram, point + 8, s16f(rdram, d.tf(kHeight)) + rdf(rdram, dd::kCarriedHeight));
    // 512 angle units a frame make a full turn in 128 frames. A pad-driven unit's own view is left
    // out: for owner 1 the mask is 0xD.
    call(rdram, ctx, weapons::kDrawUnitOverlayEffect, {carried, point, layer, (d.now * 512) & 0xFFFF},
         {pad ? ~(1u << (owner_index & 31)) & 0xF : 0xFu});
  }

  // The views that see it.
  const uint32_t entry = rd16(rdram, unit + ur::kGridEntry);
  // The grid entry describes where the unit stands, so it cannot serve an image drawn elsewhere.
  // That image, and a unit without an entry, is tested as a circle around the drawn position.
  if (variant == 0 && entry != 0xFFFF) {
    d.mask = call(rdram, ctx, scene::kEntryViewMask, {entry, layer}) & 0xFF;
  } else {
    // The first two arguments are floats and travel in float registers 12 and 14, which is why
    // their integer places in the call hold 0.
    quorl::set_fpr_f32(ctx, 12, x);
    quorl::set_fpr_f32(ctx, 14, y);
    d.mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(s16f(rdram, d.tf(ut::kRadius))), layer}) & 0xFF;
  }

  // Hidden between the two halves of a teleport.
  const int32_t t = d.since(ur::kTeleportStart);
  const bool vanished = (d.flags & kVanished) != 0;
  const int32_t back = rds32(rdram, unit + kTeleportHold) + 80;
  // With a hold of 40, back is 120 and frames 21 to 119 draw nothing more. Up to 20 the unit is
  // being squashed, from 120 on it unfolds.
  if (vanished && t > 20 && t < back) return;

  // The owner's screen tint during the timed states; views 0 to 3 only have a tint.
  if ((d.flags & kTimedStates) != 0 && owner_index < 4) {
    // Comes before the test for an empty mask, so the owner keeps the tint even when no view sees
    // the unit. The alpha grows with the warp progress and stays at 0xFF once the end is reached.
    const float progress = rdf(rdram, unit + ur::kWarpProgress);
    const uint32_t a = static_cast<double>(progress) < rdd(rdram, dd::kTintEnd)
                           ? u(rdram, progress * rdf(rdram, dd::kTintScale), dd::kTintScale + 4)
                           : 0xFF;
    call(rdram, ctx, kSetViewOverlayColor, {owner_index, 0, 0, 0}, {a});
  }
  if (d.mask == 0) return;

  // The body matrix.
  const uint32_t m = d.M();
  d.matrix(m);
  call(rdram, ctx, kSetIdentityMatrix, {m});
  call(rdram, ctx, kSetMatrixTranslation, {m, position});
  // Rotations do not commute, so the order has to stay: ground slope, tilt, springs, then heading.
  // Slope and tilt are skipped when both of their angles are zero.
  if (rd16(rdram, unit + kGroundPitch) != 0 || rd16(rdram, unit + kGroundRoll) != 0) {
    d.rotate(kRotateMatrixX, m, rd16(rdram, unit + kGroundPitch));
    d.rotate(kRotateMatrixZ, m, rd16(rdram, unit + kGroundRoll));
  }
  if (rd16(rdram, unit + kTiltPitch) != 0 || rd16(rdram, unit + kTiltRoll) != 0) {
    d.rotate(kRotateMatrixX, m, rd16(rdram, unit + kTiltPitch));
    d.rotate(kRotateMatrixZ, m, rd16(rdram, unit + kTiltRoll));
  }
  // The spring deflection is a float and is scaled into a 16-bit angle here; rotate masks what
  // goes beyond one turn.
  d.rotate(kRotateMatrixX, m,
           trunc_unsigned(static_cast<double>(rdf(rdram, unit + ur::kSprings)) * rdd(rdram, dd::kSpringScale1),
                          rdd(rdram, dd::kSpringSplit1)));
  d.rotate(kRotateMatrixZ, m,
           trunc_unsigned(static_cast<double>(rdf(rdram, unit + kSpring2)) * rdd(rdram, dd::kSpringScale2),
                          rdd(rdram, dd::kSpringSplit2)));
  d.rotate(kRotateMatrixY, m, rd16(rdram, unit + ur::kHeading));
  const float scale = rdf(rdram, unit + kSizeScale);
  if (scale != rdf(rdram, dd::kUnitScale)) {
    call(rdram, ctx, kScaleMatrix, {m, float_bits(scale), float_bits(scale), float_bits(scale)});
  }

  // The teleport squash, and the roll of type 3.
  if (vanished) {
    // p rises from 0 while the unit vanishes and falls from kUnitScale once it is back, so the
    // return plays the same squash in reverse.
    const float p = t <= 20 ? static_cast<float>(t) / rdf(rdram, dd::kSquashDivisor)
                            : rdf(rdram, dd::kUnitScale) - static_cast<float>(t - back) / rdf(rdram, dd::kUnsquashDivisor);
    squash(rdram, ctx, m, frame(kS), frame(kTmp), scale * 2.0f * s16f(rdram, d.tf(kHalfLength)), scale * s16f(rdram, d.tf(kHeight)),
           p, dd::kDrawSquash);
  }
  // Comes after heading, scale and squash, since the roll is multiplied in front of the finished
  // body matrix.
  if (rd32(rdram, unit + ur::kType) == 3 && rd16(rdram, unit + ur::kRollAngle) != 0) {
    const uint32_t point = frame(kPoint), vector = frame(kVector), r = frame(kR);
    wr32(rdram, point, rd32(rdram, dd::kRollPoint)), wr32(rdram, point + 4, rd32(rdram, dd::kRollPoint + 4));
    wr32(rdram, point + 8, rd32(rdram, dd::kRollHeight));
    wr32(rdram, vector, rd32(rdram, dd::kRollPoint)), wr32(rdram, vector + 4, rd32(rdram, dd::kRollPoint + 4));
    wr32(rdram, vector + 8, rd32(rdram, unit + kRollExtent));
    // The body turned about its long axis around the point, lifted to the rolled box's extent.
    d.matrix(r);
    call(rdram, ctx, kBuildObjectMatrix, {r, point, vector, rd16(rdram, unit + ur::kRollAngle)}, {0, 0});
    d.product(r, m, m);
  }
  wr32(rdram, m + 0x40, 0);

  // The turret matrix.
  const uint32_t tm = d.T();
  if (d.has_turret()) {
    d.matrix(tm);
    // The mount is stored as x, y, height while the call takes x, height, y, hence the swapped
    // offsets. The turret angle is relative to the body, because the product with m adds the
    // heading.
    call(rdram, ctx, kSetMatrixYawAndTranslation,
         {tm, rd32(rdram, d.tf(kTurretMount)), rd32(rdram, d.tf(kTurretMount + 8)), rd32(rdram, d.tf(kTurretMount + 4))},
         {rd16(rdram, unit + ur::kTurret)});
    d.product(tm, m, tm);
  } else {
    // Without a turret T is a copy of M, so parts that ask for the turret matrix still land on the
    // body.
    copy(rdram, tm, m, 68);
  }

  d.lights = call(rdram, ctx, scene::kApplySceneLights, {layer, position});

  // The boost trail: one body matrix per frame in a ring of eight.
  const uint32_t trail = rd32(rdram, d.tf(kTrailModel));
  if (variant == 0 && rd32(rdram, unit + ur::kBoostEnd) != 0 && trail != 0) {
    uint32_t slot = rd8(rdram, unit + ur::kTrailIndex), n = rd8(rdram, unit + ur::kTrailCount);
    // The stamp keeps a second draw in the same frame from storing another matrix, which would
    // shorten the trail.
    if (rd32(rdram, unit + kTrailStamp) != d.now) {
      copy(rdram, unit + kTrailRing + 64 * (slot & 7), m, 64);
      // slot is where the next matrix goes, so after eight frames it points at the oldest one,
      // which is overwritten next.
      slot = (slot + 1) % 8;
      if (n < 8) ++n;
      wr8(rdram, unit + ur::kTrailIndex, static_cast<uint8_t>(slot));
      wr8(rdram, unit + ur::kTrailCount, static_cast<uint8_t>(n));
      wr32(rdram, unit + kTrailStamp, d.now);
    }
    // A strip needs at least two matrices. The start is the oldest stored one: slot 1 with 3
    // matrices gives (1 - 3 + 8) % 8 = 6, followed by 7 and 0.
    if (n >= 2) {
      call(rdram, ctx, objects::kBuildWorldDisplayList,
           {trail, n, unit + kTrailRing, rd32(rdram, dd::kTrailColours)},
           {rd32(rdram, dd::kTrailColours + 4), (slot - n + 8) % 8, 8, layer});
    }
  }

  // The fade after a hit, and the shimmer.
  const uint32_t stamp = rd32(rdram, unit + ur::kHitFrame);
  if (variant == 0 && stamp != 0xFFFFFFFF) {
    const int32_t e = d.since(ur::kHitFrame);
    const float fe = static_cast<float>(e);
    auto render_mode = [&] {
      d.command(kSetRenderMode0, kSetRenderMode1);
      d.render_mode = true;
    };
    // Without a hide mark a hit makes the unit fade out evenly from the stamp. Past the end the
    // alpha is set to 0 outright, so a negative value is never converted.
    if (rd32(rdram, unit + ur::kHideMark) == 0) {
      render_mode();
      const float left = rdf(rdram, dd::kFadeEnd) - fe / rdf(rdram, dd::kFadeDivisor);
      d.alpha = fe / rdf(rdram, dd::kFadeDivisor) > rdf(rdram, dd::kFadeEnd)
                    ? 0
                    : u(rdram, left * rdf(rdram, dd::kFadeScale), dd::kFadeScale + 4) & 0xFF;
    } else if (e < 40) {
      const float f = fe / rdf(rdram, dd::kShimmerDivisor);
      d.shimmer = frame(kShimmer);
      wr16(rdram, d.shimmer, 5462);
      wr32(rdram, d.shimmer + 4, rd32(rdram, dd::kShimmerValue));
      wrf(rdram, d.shimmer + 8, static_cast<float>(d.now) * rdf(rdram, dd::kShimmerRate));
      // While h is below zero the unit keeps full alpha and just shimmers. With an offset of 1 the
      // fade would start at f = 0.5 and h reach 0.5 at f = 0.75.
      const float h = 2.0f * f - rdf(rdram, dd::kShimmerOffset);
      if (!(h < 0.0f)) {
        render_mode();
        d.alpha = h < rdf(rdram, dd::kShimmerEnd)
                      ? static_cast<uint32_t>(255 - trunc_w_s(h * rdf(rdram, dd::kShimmerScale))) & 0xFF
                      : 0;
      }
    } else {
      render_mode();
      d.alpha = 0;
      // After 40 frames the mark is cleared and the unit becomes hidden, unless it projects an
      // image, in which case the hidden flag is left alone.
      wr32(rdram, unit + ur::kHideMark, 0);
      if ((d.flags & kProjectedImage) == 0) {
        d.flags |= kHidden;
        wr32(rdram, unit + ur::kFlags, d.flags);
      }
    }
    if (d.alpha == 0) {
      // A fully faded unit vanishes for everyone except the player who drives it, whose own view
      // still shows it at alpha 0x20.
      if (!pad) return;
      d.mask &= 1u << (owner_index & 31);
      if (d.mask == 0) return;
      d.alpha = 0x20;
    }
  }

  // The colour of the owner, or of the colour id in scripted scenes.
  uint32_t rgb = 0;
  if (scripted(rdram)) {
    const uint32_t c = frame(kRgb);
    call(rdram, ctx, kColourForId, {rd16(rdram, unit + kColourId), c, c + 1, c + 2});
    // The colour fills the upper three bytes and leaves the lowest for the alpha: 0x12, 0x34, 0x56
    // with alpha 0xFF make 0x123456FF. A unit without an owner stays black.
    rgb = (rd8(rdram, c) << 24) | (rd8(rdram, c + 1) << 16) | (rd8(rdram, c + 2) << 8);
  } else if (const uint32_t owner = rd32(rdram, unit + ur::kOwner)) {
    rgb = (rd8(rdram, owner + pr::kColour) << 24) | (rd8(rdram, owner + pr::kColour + 1) << 16) |
          (rd8(rdram, owner + pr::kColour + 2) << 8);
  }
  // Has to be added before the parts, as they all share this list, and after the fade has settled
  // the alpha.
  d.command(kSetEnvColor, rgb | d.alpha);

  // The parts: the damaged list at half the hit points or less.
  const bool intact = rds32(rdram, unit + ur::kHitPoints) > rds32(rdram, unit + ur::kMaxHitPoints) / 2;
  // With a maximum of 100, 51 points still show the intact list and 50 the damaged one. An entry
  // is 8 bytes: the kind, then the model slot.
  const uint32_t parts = rd32(rdram, d.tf(intact ? kIntactParts : kDamagedParts));
  const uint32_t part_count = rd32(rdram, d.tf(intact ? kIntactCount : kDamagedCount));
  for (uint32_t k = 0; k < part_count; ++k) {
    d.part(rd32(rdram, parts + 8 * k), model_of(rdram, rd32(rdram, parts + 8 * k + 4)));
  }

  // The shadow, flat under an airborne unit; the airborne state changes at most every 13 frames.
  const uint32_t shadow = frame(kPartCommands);
  // Black, at 160/256 of the unit's alpha, so the shadow fades with the body: 255 gives 159. The
  // slot is shared with the coloured parts, which are queued by now.
  wr32(rdram, shadow, kSetPrimColor), wr32(rdram, shadow + 4, (d.alpha * 160) >> 8);
  if (d.since(kAirborneFrame) >= 13) {
    // All four corner bits must be set to count as grounded. The flag and its stamp are written on
    // a change alone, and the 13-frame wait keeps the shadow from flickering on rough ground.
    const bool grounded = (rd16(rdram, unit + kCornerContacts) & 0xF) == 0xF;
    const uint32_t flags = rd32(rdram, unit + ur::kFlags);
    const uint32_t next = grounded ? flags & ~kAirborne : flags | kAirborne;
    if (next != flags) {
      wr32(rdram, unit + ur::kFlags, next);
      wr32(rdram, unit + kAirborneFrame, d.now);
    }
  }
  uint32_t shadow_matrix = m;
  if ((rd32(rdram, unit + ur::kFlags) & kAirborne) != 0 || rd32(rdram, unit + ur::kType) == 3) {
    shadow_matrix = frame(kS);
    d.matrix(shadow_matrix);
    // Position and heading without height or tilt put the shadow flat on the ground. Type 3 gets
    // this matrix even when grounded, so its roll does not turn the shadow.
    call(rdram, ctx, kSetMatrixYawTranslationXZ,
         {shadow_matrix, rd32(rdram, position), rd32(rdram, position + 4), rd16(rdram, unit + ur::kHeading)});
    call(rdram, ctx, kScaleMatrix,
         {shadow_matrix, float_bits(scale * rdf(rdram, unit + ur::kExtentValue)), float_bits(scale), float_bits(scale)});
  }
  call(rdram, ctx, scene::kQueueModelPartsForViews, {model_of(rdram, rd32(rdram, d.tf(kShadowModel))), 0, shadow_matrix, 5},
       {0, d.mask, shadow, 1});

  if (!d.sequences_drawn) call(rdram, ctx, kDrawUnitSequences, {unit, d.has_turret() ? tm : m, d.mask});

  // The attached armed objects.
  const uint32_t attached = rd8(rdram, unit + kAttachedCount);
  for (uint32_t k = 0; k < attached; ++k) {
    const uint32_t object = rd32(rdram, unit + kAttached + 4 * k);
    // An object that no longer belongs to this unit's process is passed over, though its address
    // is still in the list.
    if (call(rdram, ctx, weapons::kIsArmedObjectOf, {object, rd32(rdram, unit + ur::kProcess)}) == 0) continue;
    const uint32_t p = frame(kP);
    d.matrix(p);
    call(rdram, ctx, kSetMatrixYawAndTranslation,
         {p, rd32(rdram, object + 0xC), rd32(rdram, object + 0x14), rd32(rdram, object + 0x10)},
         {rd16(rdram, object + 0x18)});
    // The object's offset and angle are relative to the body, so it follows slope, tilt and
    // heading through m.
    d.product(p, m, p);
    const uint32_t slot = rd32(rdram, dd::kArmedModels + dd::kArmedModelBytes * rd8(rdram, object + 0x20));
    call(rdram, ctx, scene::kQueueModelForViews, {model_of(rdram, slot), d.lights, p, 0}, {0, 0, d.mask});
  }
}

void unitProcessDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = rd32(rdram, arg(ctx, 0) + 0xC);
  Frame frame(rdram, ctx, 0x28);
  call(rdram, ctx, kDrawUnit, {unit, unit + ur::kPosition, 0});
  // A projecting unit is drawn a second time at its aim point, with its own height and variant 1.
  // The null test stands here because the flags are read next.
  if (unit == 0 || (rd32(rdram, unit + ur::kFlags) & kProjectedImage) == 0) return;
  const uint32_t at = frame(0x18);
  wr32(rdram, at, rd32(rdram, unit + ur::kAimPoint));
  wr32(rdram, at + 4, rd32(rdram, unit + ur::kAimPoint + 4));
  wr32(rdram, at + 8, rd32(rdram, unit + ur::kPosition + 8));
  call(rdram, ctx, kDrawUnit, {unit, at, 1});
}

void drawUnitSequences(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, 0), m = arg(ctx, 1), mask = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t now = rd32(rdram, state::kFrameCounter);
  const uint32_t type = ut::kTable + ut::kBytes * rd32(rdram, unit + ur::kType);
  for (uint32_t channel = 0; channel < 2; ++channel) {
    const int32_t start = rds32(rdram, unit + ur::kSequenceStarts + 4 * channel);
    // A negative start marks an idle channel.
    if (start < 0) continue;
    // An entry is 12 bytes: primitive colour, environment colour and duration. The colours move
    // towards those of the following entry, so an entry being played needs another behind it.
    const uint32_t entry = rd32(rdram, unit + ur::kSequenceEntries + 4 * channel), next = entry + 12;
    // The share of the entry's duration that has passed: started at frame 100 with a duration of
    // 12, frame 103 gives 0.25.
    const float f = static_cast<float>(static_cast<int32_t>(now - static_cast<uint32_t>(start))) /
                    static_cast<float>(rds32(rdram, entry + 8));
    const uint32_t c = frame(0x20);
    wr32(rdram, c, kSetPrimColor), wr32(rdram, c + 4, blend_word(rd32(rdram, entry), rd32(rdram, next), f));
    wr32(rdram, c + 8, kSetEnvColor), wr32(rdram, c + 12, blend_word(rd32(rdram, entry + 4), rd32(rdram, next + 4), f));
    const uint32_t model = model_of(rdram, rd32(rdram, type + ut::kSequenceModels + 4 * channel));
    call(rdram, ctx, scene::kQueueModelPartsForViews, {model, 0, m, 1}, {0, mask, c, 2});
  }
}

void queueUnitOverlay(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t type = ut::kTable + ut::kBytes * arg(ctx, 0), m = arg(ctx, 1);
  const uint32_t r = arg(ctx, 2) & 0xFF, g = arg(ctx, 3) & 0xFF;
  // The fifth and sixth arguments are fetched before Frame is opened, as stack_arg counts from the
  // stack pointer at entry.
  const uint32_t b = stack_arg(rdram, ctx, 0) & 0xFF, view = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t c = frame(0x30);
  // The three colour bytes are packed with a fixed alpha of 0x80, about half, and the model goes
  // to a single view: view 2 gives the mask 4.
  wr32(rdram, c, kSetPrimColor), wr32(rdram, c + 4, r << 24 | g << 16 | b << 8 | 0x80);
  call(rdram, ctx, scene::kQueueRotatedModelForViews, {model_of(rdram, rd32(rdram, type + kOverlayModel)), 0, m, 3},
       {0, 1u << (view & 31), c, 1, 0x01000348, 0});
}

// Runs the same squash as the unit draw on a caller's matrix, in place, with its own set of
// constants. The last three arguments are the bits of the floats size, height and p.
void squashMatrix(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xB0);
  // The scratch matrix needs 68 bytes from 0x18 and the product 64 from 0x60, so the two do not
  // overlap and both end within the frame.
  squash(rdram, ctx, m, frame(0x18), frame(0x60), bits_float(arg(ctx, 1)), bits_float(arg(ctx, 2)), bits_float(arg(ctx, 3)),
         dd::kSquashMatrix);
}

}  // namespace game::units
