// Flickering objects (kind 30) and placed models (kind 31): their spawns, draws and kind 30's
// message handler with its separate contact part.
#include "game/objects/placed_models.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_items.h"

namespace game::objects {

namespace {

namespace fo = flickering;
namespace pm = placed_model;
namespace li = weapons::level_items;
namespace fx = weapons::effects;
using weapons::breakables::kBuildingKind;
using weapons::breakables::kBuildingKind21;

constexpr uint32_t kFlickeringBytes = 40, kPlacedModelBytes = 36;  // what the spawns ask of the pool
constexpr uint32_t kFlickeringFlags = 0x100000;
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kNoEntry = 0xFFFF;
constexpr float kSeenRadius = 200.0f;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// The box goes with the record; an object whose registration failed has no box to release.
void vanish_when_struck(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender) {
  // Two sender kinds count as a strike. A touch by any other kind returns here, before a frame is
  // opened, and leaves the object and its box as they are.
  const uint32_t kind = weapons::breakables::sender_kind(rdram, sender);
  if (kind != kBuildingKind && kind != kBuildingKind21) return;
  Frame frame(rdram, ctx, 0x18);
  // The box index is stored in the record itself, so it is read and its box released before the
  // process is killed.
  const uint32_t index = rd16(rdram, r + fo::kEntry);
  if (index != kNoEntry) call(rdram, ctx, collision::kGridRelease, {index});
  call(rdram, ctx, weapons::breakables::kKillProcess, {r});
}

}  // namespace

void spawnItemType36(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t r = fx::spawn(rdram, ctx, kFlickeringKind, kFlickeringBytes);
  // Without a record nothing has been registered yet, so there is nothing to undo.
  if (r == 0) return;
  // The part named by half +2 serves twice, as the picture for even numbers and as the box put on
  // the grid. The part of half +4 is only a picture, so the box stays the same whichever model
  // shows.
  const uint32_t part = rd16(rdram, a.entry + 2);
  wr32(rdram, r + fo::kEven, li::part_entry(rdram, ctx, a, part));
  wr32(rdram, r + fo::kOdd, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 4)));
  wr16(rdram, r + fo::kEntry, static_cast<uint16_t>(li::register_parts(rdram, ctx, a, part, kFlickeringFlags, r)));
  wr16(rdram, r + fo::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + fo::kZone, static_cast<uint8_t>(a.zone));
  fx::copy_vec3(rdram, r + fo::kPosition, a.position);
}

void itemObject30Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x78);
  const uint32_t m = frame(0x28);
  // The template fills all 68 bytes, cache word included, before the yaw and translation are set.
  // The copy runs from 0x28 to 0x6C and so fits the 0x78-byte frame.
  fx::copy_words(rdram, m, kFlickeringMatrixTemplate, kMatrixBytes);
  // The views are told by the box: an object whose registration failed is seen by none.
  const uint32_t index = rd16(rdram, r + fo::kEntry);
  if (index == kNoEntry) return;
  const uint32_t mask = call(rdram, ctx, scene::kEntryViewMask, {index, rd8(rdram, r + fo::kZone)}) & 0xFF;
  if (mask == 0) return;
  const uint32_t p = r + fo::kPosition;
  // The record keeps x, y, height, but the matrix call takes the height second, hence the word
  // order 0, 8, 4. A position of (10, 20, 5) is passed as 10, 5, 20.
  call(rdram, ctx, fx::kSetMatrixYawAndTranslation, {m, rd32(rdram, p), rd32(rdram, p + 8), rd32(rdram, p + 4)},
       {rd16(rdram, r + fo::kHeading)});
  // One number is drawn per call, so all views in the mask get the same model. It is drawn after
  // the mask test, so an unseen object takes no number from the random sequence.
  const uint32_t model = (fx::rand_int(rdram, ctx) & 1) != 0 ? rd32(rdram, r + fo::kOdd) : rd32(rdram, r + fo::kEven);
  call(rdram, ctx, scene::kQueueModelForViews, {model, 0, m, 0}, {1, 0, mask});
}

void itemObject30Contact(uint8_t* rdram, quorl_context* ctx) { vanish_when_struck(rdram, ctx, arg(ctx, 0), arg(ctx, 1)); }

// The message form carries a code in a2, and codes other than contact are ignored. Sender and
// record stand in the same registers as in the contact part.
void itemObject30Message(uint8_t* rdram, quorl_context* ctx) {
  if (arg(ctx, 2) != weapons::breakables::kContact) return;
  vanish_when_struck(rdram, ctx, arg(ctx, 0), arg(ctx, 1));
}

void spawnItemType40(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = fx::spawn(rdram, ctx, kPlacedModelKind, kPlacedModelBytes);
  if (r == 0) return;
  wr32(rdram, r + pm::kModel, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 2)));
  wr16(rdram, r + pm::kHeading, static_cast<uint16_t>(a.heading));
  // A new model stands upright, whatever the record held before.
  wr16(rdram, r + pm::kTilt, 0);
  wr8(rdram, r + pm::kZone, static_cast<uint8_t>(a.zone));
  fx::copy_vec3(rdram, r + pm::kPosition, a.position);
  // The update ends the process on any value but 0, so the flag has to be cleared before the first
  // update.
  wr8(rdram, r + pm::kEnd, 0);
}

void itemObject31Update(uint8_t* rdram, quorl_context* ctx) {
  // The caller's word is written only when the process is to end, and is otherwise left untouched.
  if (rd8(rdram, arg(ctx, 0) + pm::kEnd) != 0) wr32(rdram, arg(ctx, 1), 1);
}

void itemObject31Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const uint32_t model = rd32(rdram, r + pm::kModel);
  if (model == 0) return;
  Frame frame(rdram, ctx, 0xC0);
  // Two matrices are needed because each rotation reads one and writes the other. The first ends
  // at 0x28 + 68 = 0x6C, just below the second at 0x70.
  const uint32_t m = frame(0x28), turned = frame(0x70);
  const uint32_t zone = rd8(rdram, r + pm::kZone), p = r + pm::kPosition;
  // The first two arguments are floats and travel in f12 and f14, so a0 and a1 are only filled
  // with 0. The radius comes third and goes as its bit pattern in a2.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(kSeenRadius), zone}) & 0xFF;
  if (mask == 0) return;
  fx::copy_words(rdram, m, kPlacedModelMatrixTemplate, kMatrixBytes);
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, p});
  call(rdram, ctx, fx::kSetMatrixTranslation, {m, p});
  // The tilt goes from m into turned and the heading from turned back into m, so the finished
  // matrix is in m, which is the one queued. The tilt has to come first, as turned holds nothing
  // before it.
  call(rdram, ctx, fx::kRotateMatrixX, {m, turned, rd16(rdram, r + pm::kTilt)});
  call(rdram, ctx, fx::kRotateMatrixY, {turned, m, rd16(rdram, r + pm::kHeading)});
  call(rdram, ctx, scene::kQueueModelForViews, {model, lights, m, 0}, {0, 0, mask});
}

}  // namespace game::objects
