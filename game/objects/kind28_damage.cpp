// Kind-28 objects: damage and destruction, the answers to the messages of other processes, and
// the draw of body, running gear and unlit part.
#include "game/objects/kind28.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/objects/area_messages.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/projectile_hits.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace k = kind28;
namespace pr = units::player_record;

constexpr uint32_t kSetupKind = frontend::match_setup::kMatchKind;
constexpr uint32_t kColourSetupKind = 10;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kGSetEnvColor = 0xFB000000;
constexpr uint32_t kGSetTileSize = 0xF2000000;
constexpr uint32_t kGearTileSize = 0x0007C0FC;  // tile 0, lower-right corner 31 by 63 texels
constexpr uint32_t kUnlitDrawWord = 5;
// Notices of notifyPlayer.
constexpr uint32_t kOwnTeamHit = 7, kObjectHit = 10;
// The kinds of the projectiles whose hits do damage.
constexpr uint32_t kProjectileKinds[] = {11, 37, 38, 50};

// The owner's PlayerRecord, 0 for an object without an owner.
uint32_t owner_record(const uint8_t* rdram, uint32_t r) { return weapons::player_record_of(rd8(rdram, r + k::kOwner)); }

// The owner's colour; black without an owner.
void owner_colour(const uint8_t* rdram, uint32_t o, uint32_t rgb[3]) {
  for (uint32_t c = 0; c < 3; ++c) rgb[c] = o == 0 ? 0 : rd8(rdram, o + pr::kColour + c);
}

// The owner's TeamRecord; an object without an owner has no team.
bool same_team(const uint8_t* rdram, uint32_t player, uint32_t o) {
  return player != 0 && o != 0 && rd32(rdram, player + pr::kTeam) == rd32(rdram, o + pr::kTeam);
}

void notify(uint8_t* rdram, quorl_context* ctx, uint32_t player, uint32_t notice) {
  call(rdram, ctx, units::kNotifyPlayer, {player, notice});
}

// The debris in the owner's colour, the destruction effect and the destroyer's points. The caller's
// frame has room for six stack words.
void destroy(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t attacker) {
  uint32_t rgb[3];
  owner_colour(rdram, owner_record(rdram, r), rgb);
  const uint32_t position = r + k::kPosition;
  const uint32_t heading = rd16(rdram, r + k::kHeading), zone = rd8(rdram, r + k::kZone);
  call(rdram, ctx, weapons::kParticleBurst, {rd32(rdram, r + k::kDebris), position, heading, zone},
       {0, 0, rgb[0], rgb[1], rgb[2]});
  call(rdram, ctx, weapons::kSpawnEffect, {position, heading, zone, kOne}, {k::kDestroyEffect, 0});
  if (attacker != 0) call(rdram, ctx, units::kAddPlayerScore, {attacker, static_cast<uint32_t>(k::kDestroyScore)});
}

// Hit points are a signed halfword; an object already at 0 or below takes no more damage, so the
// destruction runs once.
void damage(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t amount, uint32_t attacker) {
  const int16_t h = rds16(rdram, r + k::kHitPoints);
  if (h <= 0) return;
  const int16_t left = static_cast<int16_t>(static_cast<uint32_t>(h) - amount);
  wr16(rdram, r + k::kHitPoints, static_cast<uint16_t>(left));
  if (left <= 0) destroy(rdram, ctx, r, attacker);
}

// Message 4: an object with hit points answers every query of its zone without a flag, always.
void answer_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t answer) {
  if (rd32(rdram, data + 4) != 0 || rds16(rdram, r + k::kHitPoints) == 0) return;
  if (rd8(rdram, data) != rd8(rdram, r + k::kZone)) return;
  wr8(rdram, answer, area::kAnswerAlways);
  wr32(rdram, answer + 4, rd32(rdram, r + k::kPosition));
  wr32(rdram, answer + 8, rd32(rdram, r + k::kPosition + 4));
}

}  // namespace

void itemObject28Damage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), amount = arg(ctx, 1), attacker = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x30);
  damage(rdram, ctx, r, amount, attacker);
}

void itemObject28Contact(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), data = arg(ctx, 2), reply = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x30);
  const uint32_t kind = rd32(rdram, sender + process_record::kKind);
  bool projectile = false;
  for (uint32_t p : kProjectileKinds) projectile = projectile || kind == p;
  if (projectile) {
    const uint32_t shooter = rd32(rdram, data + weapons::hit_data::kSource);
    const uint32_t o = owner_record(rdram, r);
    if (same_team(rdram, shooter, o)) {
      notify(rdram, ctx, shooter, kOwnTeamHit);
    } else {
      notify(rdram, ctx, o, kObjectHit);
    }
    damage(rdram, ctx, r, rd16(rdram, data + weapons::hit_data::kStrength + 2), shooter);
  }
  if (reply != 0) wr32(rdram, reply + weapons::hit_reply::kResult, weapons::hit_reply::kStop);
}

void itemObject28AreaQuery(uint8_t* rdram, quorl_context* ctx) {
  answer_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3));
}

void itemObject28FalloffDamage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), data = arg(ctx, 2), answer = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x30);
  // The components truncate to words; squares, sum and reach wrap as the console's do.
  const uint32_t dx = static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, r + k::kPosition) - rdf(rdram, data)));
  const uint32_t dy = static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, r + k::kPosition + 4) - rdf(rdram, data + 4)));
  const int32_t d2 = static_cast<int32_t>(dx * dx + dy * dy);
  const uint32_t index = rd16(rdram, r + k::kEntry);
  const int32_t radius =
      index == collision::grid::kNoEntry
          ? 0
          : rds16(rdram, collision::grid::kEntries + collision::grid::kEntryBytes * index + collision::grid_entry::kRadius);
  const int32_t reach = static_cast<int32_t>(rd32(rdram, data + 8) + static_cast<uint32_t>(radius));
  if (reach < d2) return;
  const uint32_t amount = call(rdram, ctx, kScaleByFalloff, {rd32(rdram, data + 0x14), rd32(rdram, data + 8)});
  damage(rdram, ctx, r, amount, weapons::player_record_of(rd32(rdram, data + 0x0C)));
  notify(rdram, ctx, owner_record(rdram, r), kObjectHit);
  wr8(rdram, answer, 1);
}

void itemObject28DirectDamage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), data = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x30);
  damage(rdram, ctx, r, rd32(rdram, data + 0x0C), weapons::player_record_of(rd32(rdram, data + 0x10)));
  notify(rdram, ctx, owner_record(rdram, r), kObjectHit);
}

void itemObject28Message(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), data = arg(ctx, 3);
  const int32_t code = static_cast<int32_t>(arg(ctx, 2));
  const uint32_t answer = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 24);
  switch (code) {
    case 0:
      call(rdram, ctx, kItemObject28Contact, {r, sender, data, answer});
      break;
    case 3:
      call(rdram, ctx, kItemObject28DirectDamage, {r, sender, data});
      break;
    case 4:
      answer_query(rdram, r, data, answer);
      break;
    case 5:
      call(rdram, ctx, kItemObject28FalloffDamage, {r, sender, data, answer});
      break;
    default:
      break;
  }
}

void itemObject28Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x98);
  const uint32_t m = frame(0x20), env = frame(0x68), scroll = frame(0x70), rgb_bytes = frame(0x78);
  copy_words(rdram, m, k::kMatrixTemplate, kMatrixBytes);
  const uint32_t index = rd16(rdram, r + k::kEntry);
  const uint32_t zone = rd8(rdram, r + k::kZone);
  // The view mask needs the entry's box: an object without one is in no view.
  if (index == collision::grid::kNoEntry) return;
  const uint32_t mask = call(rdram, ctx, scene::kEntryViewMask, {index, zone}) & 0xFF;
  if (mask == 0) return;
  const uint32_t position = r + k::kPosition;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, position});
  const uint32_t heading = rd16(rdram, r + k::kHeading);
  call(rdram, ctx, kSetMatrixYawAndTranslation,
       {m, rd32(rdram, position), rd32(rdram, position + 8), rd32(rdram, position + 4)}, {heading});
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4);
  const float along = x * sin16(rdram, ctx, heading);
  const float s = (along + y * cos16(rdram, ctx, heading)) * rdf(rdram, k::kScrollFactor);

  uint32_t rgb[3];
  if (rd32(rdram, kSetupKind) == kColourSetupKind) {
    const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, r + k::kColourId)));
    call(rdram, ctx, units::kColourForId, {id, rgb_bytes, rgb_bytes + 1, rgb_bytes + 2});
    for (uint32_t c = 0; c < 3; ++c) rgb[c] = rd8(rdram, rgb_bytes + c);
  } else {
    owner_colour(rdram, owner_record(rdram, r), rgb);
  }
  wr32(rdram, env, kGSetEnvColor);
  wr32(rdram, env + 4, rgb[0] << 24 | rgb[1] << 16 | rgb[2] << 8 | 0xFF);
  // The texture's vertical origin moves by the distance along the heading, in quarter texels,
  // modulo 64 with the sign of the distance.
  const int32_t t = quorl::trunc_w_s(s);
  const int32_t shift = t - 64 * (t / 64);
  wr32(rdram, scroll, kGSetTileSize | (static_cast<uint32_t>(shift) & 0xFFF));
  wr32(rdram, scroll + 4, kGearTileSize);

  call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, r + k::kUnlit), 0, m, 0}, {kUnlitDrawWord, 0, mask});
  const int16_t half = static_cast<int16_t>(rds16(rdram, r + k::kFullPoints) / 2);
  const bool healthy = rds16(rdram, r + k::kHitPoints) > half;
  call(rdram, ctx, scene::kQueueModelPartsForViews, {rd32(rdram, r + (healthy ? k::kBody : k::kBodyDamaged)), lights, m, 0},
       {0, mask, env, 1});
  call(rdram, ctx, scene::kQueueModelPartsForViews, {rd32(rdram, r + (healthy ? k::kGear : k::kGearDamaged)), lights, m, 0},
       {0, mask, scroll, 1});
}

}  // namespace game::objects
