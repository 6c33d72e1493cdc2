// Model references by id and the fixed shooters (process kind 33).
#include "game/objects/model_refs.h"

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace s = shooter;
namespace pr = units::player_record;
namespace ur = units::unit_record;
namespace vr = scene::view_record;

constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr uint32_t kNormalizeVec3 = 0x8009EC0C;
constexpr uint32_t kHeadingBetweenPoints = 0x8009E9C8;
constexpr uint32_t kHumanCount = 0x802194A4;  // byte
constexpr uint32_t kViewCount = 0x802194A5;   // byte
constexpr uint32_t kShooterBytes = 32;        // what the spawn asks of the pool (not read)
constexpr uint32_t kFirstPartList = 8;        // ModelPart word +8: the part's display list
constexpr uint32_t kRenderList = 2;
// The ground y is compared with element 14, because element 13 between them holds the height.
constexpr uint32_t kMatrixX = 0x30, kMatrixY = 0x38;  // MatrixF elements 12 and 14
constexpr uint32_t kShooterPlayer = 2, kShotStrength = 30, kShotBudget = 7;
constexpr uint32_t kDelaySpan = 40, kDelayBase = 40;

// Which A and B word each id names.
constexpr uint8_t kFirstOf[kModelRefCount] = {0, 1, 1, 2, 3, 0, 3, 2, 1, 2, 0, 3};
// Read together with kFirstOf, the twelve columns give each pairing of four A words and three B
// words exactly once.
constexpr uint8_t kSecondOf[kModelRefCount] = {2, 2, 1, 0, 1, 0, 2, 1, 0, 2, 1, 0};

// The A and B words of an id, read now; (0, 0) for any id of 12 or more as an unsigned number.
void lookup(const uint8_t* rdram, uint32_t id, uint32_t& a, uint32_t& b) {
  if (id >= kModelRefCount) {
    a = b = 0;
    return;
  }
  // Id 4, for example, takes A word 3 at byte offset 12 and B word 1 at byte offset 4.
  a = rd32(rdram, kBaseModelRefs + 4 * kFirstOf[id]);
  b = rd32(rdram, kLevelModelRefs + 4 * kSecondOf[id]);
}

// Word +0 of the first part of a model slot: three loads, any 0 on the way gives 0.
uint32_t first_part_word(const uint8_t* rdram, uint32_t slot) {
  uint32_t w = rd32(rdram, scene::kModelTable + 4 * slot);
  for (int k = 0; k < 3 && w != 0; ++k) w = rd32(rdram, w);
  return w;
}

}  // namespace

// Compares squared distances in x and y, so the limit is a square too and height plays no part.
// The negated test counts a distance equal to the limit as within.
void pointsWithinRange(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
  const float dy = rdf(rdram, a + 4) - rdf(rdram, b + 4);
  const float dx = rdf(rdram, a) - rdf(rdram, b);
  const bool within = !(dy * dy + dx * dx > rdf(rdram, kPointsRangeLimit));
  ctx->gpr[quorl::r_v0] = within ? 1 : 0;
}

void func_800F80E8(uint8_t* rdram, quorl_context* ctx) {
  uint32_t a = 0, b = 0;
  lookup(rdram, arg(ctx, 0), a, b);
  wr32(rdram, arg(ctx, 1), a);
  wr32(rdram, arg(ctx, 2), b);
}

void initLevelModelRefs(uint8_t* rdram, quorl_context*) {
  // Fills the B words that lookup reads, so it has to run before a level's ids are resolved. A
  // slot with a 0 on its pointer chain stores 0.
  for (uint32_t k = 0; k < 3; ++k) wr32(rdram, kLevelModelRefs + 4 * k, first_part_word(rdram, kFirstLevelRefModel + k));
}

void drawUnitPartModel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t model = arg(ctx, 0), matrix = arg(ctx, 1), id = arg(ctx, 2), mask = arg(ctx, 3);
  if (model == 0 || (mask & 0xFF) == 0) return;
  Frame frame(rdram, ctx, 0x50);
  uint32_t a = 0, b = 0;
  lookup(rdram, id, a, b);
  // This also stops unknown ids, for which lookup gives 0.
  if (a == 0) return;
  // Two loads lead from the model to its first part, whose word +8 is the list. The pointers on
  // the way are not tested, so the model must be complete.
  const uint32_t list = rd32(rdram, rd32(rdram, rd32(rdram, model)) + kFirstPartList);
  const uint32_t views = rd8(rdram, kViewCount);
  for (uint32_t v = 0; v < views; ++v) {
    if ((mask >> v & 1) == 0) continue;
    const uint32_t view = vr::kTable + vr::kBytes * v;
    const float dx = rdf(rdram, view + vr::kEyeX) - rdf(rdram, matrix + kMatrixX);
    const float dy = rdf(rdram, view + vr::kEyeY) - rdf(rdram, matrix + kMatrixY);
    // Squared ground distance again, judged per view: a part can be dropped in one view and drawn
    // in another. At exactly the limit it is still drawn.
    if (dy * dy + dx * dx > rdf(rdram, kUnitPartDrawLimit)) continue;
    call(rdram, ctx, kQueueModelDraw, {b, list, a, 0}, {0, matrix, 0, v, kRenderList, 0});
  }
}

void itemObject33Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  if (rd8(rdram, r + s::kEnded) != 0) {
    wr32(rdram, verdict, 1);
    return;
  }
  // The early returns below leave kNextShot alone, so once the time has passed the shooter tries
  // again at each update until a target qualifies.
  if (!(rds32(rdram, r + s::kNextShot) < frame_counter(rdram))) return;
  Frame frame(rdram, ctx, 0x60);
  uint32_t t = 0;
  // With a human count of 1 the target is player 0; otherwise a random bit picks player 0 or 1
  // afresh on each try.
  if (rd8(rdram, kHumanCount) != 1) t = rand_int(rdram, ctx) & 1;
  const uint32_t u = rd32(rdram, pr::kTable + pr::kBytes * t + pr::kGroupHeads);
  if (u == 0 || call(rdram, ctx, units::kUnitHitWindowOpen, {u}) == 0) return;
  if (rd8(rdram, u + ur::kZone) != rd8(rdram, r + s::kZone)) return;
  // The scatter grows with the ratio of two unit values. If the product were 20 and the base 10,
  // reach would be 30 and each aim offset would run from -30 up to 30.
  const float f = rdf(rdram, u + 0x30) / rdf(rdram, u + 0x34) * rdf(rdram, kShooterScatterFactor);
  const float reach = f + rdf(rdram, kShooterScatter);
  const float lo = -reach, span = reach * 2.0f;
  const uint32_t aim = frame(0x28), direction = frame(0x38);
  const uint32_t position = r + s::kPosition;
  wrf(rdram, aim, lo + rand_float(rdram, ctx, span) + rdf(rdram, u + ur::kAimPoint));
  // The aim height is a constant of the game data, not the unit's own height.
  wrf(rdram, aim + 8, rdf(rdram, kShooterAimHeight));
  wrf(rdram, aim + 4, lo + rand_float(rdram, ctx, span) + rdf(rdram, u + ur::kAimPoint + 4));
  put_vec3(rdram, direction, rdf(rdram, aim) - rdf(rdram, position), rdf(rdram, aim + 4) - rdf(rdram, position + 4),
           rdf(rdram, aim + 8) - rdf(rdram, position + 8));
  // Normalizes the vector in place; the heading is taken from the two points instead, and only its
  // low 16 bits are passed on.
  call(rdram, ctx, kNormalizeVec3, {direction});
  const uint32_t heading = call(rdram, ctx, kHeadingBetweenPoints, {position, aim}) & 0xFFFF;
  call(rdram, ctx, weapons::kFireInstantShot, {position, rd8(rdram, r + s::kZone), direction, heading},
       {kShooterPlayer, kShooterImpact, kShotStrength, 0, 0, kShotBudget});
  const uint32_t r2 = rand_int(rdram, ctx);
  // Sets the next time 40 to 79 frames ahead. As the test above is strict, a delay of 45 set at
  // frame 1000 allows a shot from frame 1046.
  wr32(rdram, r + s::kNextShot, static_cast<uint32_t>(frame_counter(rdram)) + r2 % kDelaySpan + kDelayBase);
}

// Only raises the flag; the next update reports the end and does nothing else.
void itemObject33Message(uint8_t* rdram, quorl_context* ctx) {
  if (arg(ctx, 2) == s::kEndCode) wr8(rdram, arg(ctx, 0) + s::kEnded, 1);
}

void spawnItemType41(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 2), zone = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  const uint32_t r = spawn(rdram, ctx, kShooterKind, kShooterBytes);
  if (r == 0) return;
  // An absolute frame number, compared directly with the frame counter and not counted from the
  // spawn.
  wr32(rdram, r + s::kNextShot, static_cast<uint32_t>(s::kFirstShot));
  copy_vec3(rdram, r + s::kPosition, position);
  wr8(rdram, r + s::kZone, static_cast<uint8_t>(zone));
  wr8(rdram, r + s::kEnded, 0);
}

}  // namespace game::objects
