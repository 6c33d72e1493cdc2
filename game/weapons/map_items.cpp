// Map items (process kind 10): spawn and removal, damage and the burst, the messages and the draw.
#include "game/weapons/map_items.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace mi = map_item;
namespace ge = collision::grid_entry;
namespace ut = units::unit_type;
namespace ur = units::unit_record;

constexpr uint32_t kKillProcess = 0x800A1BE0;
constexpr uint32_t kDamageMapItem = 0x800D8380;
// The address of func_800D84DC below. The message handler reaches it through call, like any other
// console function, and not directly.
constexpr uint32_t kContact = 0x800D84DC;

constexpr uint32_t kRecordBytes = 68;  // what the spawn asks of the pool (not read)
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kOne = 0x3F800000;     // 1.0f
constexpr uint32_t kRadius = 0x42B40000;  // 90.0f: the draw's visibility radius
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kHighlightPrim = 0xFF000000, kHighlightEnv = 0xFFFF0000;
// The two lengths belong to the alpha formula in mapItemDraw: doubling an age of 128 gives 256,
// which wraps to full alpha, and 255 is the last age that leaves something visible.
constexpr int32_t kHighlightFrames = 256, kOpaqueFrames = 128;
constexpr int32_t kNoSpawnTime = -1000;
// Cues of a destruction: one of two by the parity of a draw.
constexpr uint32_t kOddCue = 40, kEvenCue = 4;

// Grid: the flags of an item's box, what an item taken over keeps of its flags, and a wreck's box.
constexpr uint32_t kItemBox = 0x400000, kClearedOnTakeOver = 0x8;
// The kept bits do not include kItemBox, so turning an entry into a wreck's also takes away its
// mark as an item box.
constexpr uint32_t kWreckKeeps = 0x051A2280, kWreckBox = 0x40;
constexpr uint16_t kWreckRadius = 10;

// Unit types: the intact, highlight and wreck model numbers; the unit's ramming values.
constexpr uint32_t kIntactModel = 0x58, kHighlightModel = 0x5C, kWreckModel = 0x60;
constexpr uint32_t kRamSpeed = 0x40, kRamScale = 0x30;  // u16 and f32 of the UnitRecord

// Senders of a contact by kind: a unit, and the projectiles.
constexpr int32_t kUnitKind = 4, kLowestKind = 4, kHighestKind = 50;
constexpr int32_t kProjectileKinds[] = {11, 35, 37, 38, 50};
// Answers of a contact.
constexpr uint32_t kAnswerPlain = 1, kAnswerWreckShot = 2, kAnswerWreckRammed = 9, kAnswerRammed = 10;
constexpr uint32_t kProjectileDamage = 0x12;  // u16 of the hit data

// The messages.
constexpr uint32_t kContactCode = 0, kBurstCode = 2, kDamageCode = 3, kQueryCode = 4, kWaveCode = 5;
constexpr uint32_t kCodes = 6;
constexpr uint32_t kDirectAmount = 0x0C;                     // s32 of message 3's data
constexpr uint32_t kQueryZone = 0x00, kQueryFlag = 0x04;     // byte and word of message 4's data
constexpr uint32_t kWaveRadius = 0x08, kWaveAmount = 0x14;   // s32 of message 5's data

struct Colour {
  uint32_t red = 0, green = 0, blue = 0;
};

uint32_t type_record(const uint8_t* rdram, uint32_t r) { return ut::kTable + ut::kBytes * rd32(rdram, r + mi::kType); }
// The slot is a byte offset in the unit type, one of the three model constants above. The word
// there is an index into the model table, which yields the model's address.
uint32_t model_of(const uint8_t* rdram, uint32_t r, uint32_t slot) {
  return rd32(rdram, scene::kModelTable + 4 * rd32(rdram, type_record(rdram, r) + slot));
}
uint32_t entry_of(const uint8_t* rdram, uint32_t r) { return rd16(rdram, r + mi::kGridEntry); }
bool has_entry(const uint8_t* rdram, uint32_t r) { return entry_of(rdram, r) != collision::grid::kNoEntry; }
uint32_t entry_address(uint32_t e) { return collision::grid::kEntries + collision::grid::kEntryBytes * e; }
bool is_wreck(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + mi::kWreck) != 0; }
// Messages 3, 4 and 5 ask this first, so an item with 0 hit points ignores them. The contact
// routine checks only for a wreck and can still destroy such an item.
bool takes_damage(const uint8_t* rdram, uint32_t r) { return !is_wreck(rdram, r) && rds32(rdram, r + mi::kHitPoints) != 0; }
bool colour_by_id(const uint8_t* rdram) { return rd32(rdram, frontend::match_setup::kMatchKind) == kColourIdSetupKind; }

// The owner's colour, black for an item without owner.
Colour owner_colour(const uint8_t* rdram, uint32_t r) {
  const uint32_t owner = rd32(rdram, r + mi::kOwner);
  if (owner == 0) return {};
  const uint32_t c = owner + units::player_record::kColour;
  return {rd8(rdram, c), rd8(rdram, c + 1), rd8(rdram, c + 2)};
}
// colourForId of the item's colour id, through three bytes at `bytes`.
Colour id_colour(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t bytes) {
  call(rdram, ctx, units::kColourForId, {rd8(rdram, r + mi::kColourId), bytes, bytes + 1, bytes + 2});
  return {rd8(rdram, bytes), rd8(rdram, bytes + 1), rd8(rdram, bytes + 2)};
}

// The burst of the intact model's parts in the colour, then the entry and the record go.
void burst_and_remove(uint8_t* rdram, quorl_context* ctx, uint32_t r, const Colour& c) {
  // The burst comes first because it reads model, position, heading and zone from the record. The
  // grid entry is released next, while the record still holds its number and before its owner
  // goes.
  call(rdram, ctx, kParticleBurst,
       {model_of(rdram, r, kIntactModel), r + mi::kPosition, rd16(rdram, r + mi::kHeading), rd8(rdram, r + mi::kZone)},
       {0, 0, c.red, c.green, c.blue});
  if (has_entry(rdram, r)) call(rdram, ctx, collision::kGridRelease, {entry_of(rdram, r)});
  call(rdram, ctx, kKillProcess, {r});
}

void damage(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t amount) {
  call(rdram, ctx, kDamageMapItem, {r, amount});
}

// The bodies of messages 3, 4 and 5.
void direct_damage(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  if (takes_damage(rdram, r)) damage(rdram, ctx, r, rd32(rdram, data + kDirectAmount));
}
// Answers where the item is if it stands in the asked zone: a byte 1 at +0, x at +4 and y at +8.
// In every other case the answer is left untouched, so the sender has to clear it beforehand to
// tell the two apart.
void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t answer) {
  if (rd32(rdram, data + kQueryFlag) != 0 || !takes_damage(rdram, r)) return;
  if (rd8(rdram, data + kQueryZone) != rd8(rdram, r + mi::kZone)) return;
  wr8(rdram, answer, 1);
  wr32(rdram, answer + 4, rd32(rdram, r + mi::kPosition));
  wr32(rdram, answer + 8, rd32(rdram, r + mi::kPosition + 4));
}
void falloff_damage(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  if (!takes_damage(rdram, r)) return;
  // The sender's amount and radius go through the falloff scaling, and the result is what the item
  // loses.
  const uint32_t amount =
      call(rdram, ctx, objects::kScaleByFalloff, {rd32(rdram, data + kWaveAmount), rd32(rdram, data + kWaveRadius)});
  damage(rdram, ctx, r, amount);
}

bool is_projectile(int32_t kind) {
  for (int32_t k : kProjectileKinds) {
    if (k == kind) return true;
  }
  return false;
}

}  // namespace

void spawnMapItem(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t type = arg(ctx, 0), position = arg(ctx, 1);
  const uint8_t zone = static_cast<uint8_t>(arg(ctx, 2));
  const uint16_t heading = static_cast<uint16_t>(arg(ctx, 3));
  // The three stack arguments are read before the Frame moves sp.
  const uint32_t owner = stack_arg(rdram, ctx, 0);
  const uint16_t given = static_cast<uint16_t>(stack_arg(rdram, ctx, 1));
  const uint8_t wreck = static_cast<uint8_t>(stack_arg(rdram, ctx, 2));
  Frame frame(rdram, ctx, 0x48);
  const uint32_t r = spawn(rdram, ctx, kMapItemKind, kRecordBytes);
  // With no record to be had, nothing has been registered or taken over yet, so a grid entry
  // passed in still has its former owner.
  if (r == 0) {
    set_v0(ctx, 0);
    return;
  }
  wr32(rdram, r + mi::kType, type);
  copy_vec3(rdram, r + mi::kPosition, position);
  wr8(rdram, r + mi::kZone, zone);
  wr8(rdram, r + mi::kWreck, wreck);
  wr16(rdram, r + mi::kHeading, heading);
  wr32(rdram, r + mi::kOwner, owner);
  const int32_t now = frame_counter(rdram);
  // An item spawned at frame 0 gets -1000 as its time. Its age is then at least 1000, past the 256
  // highlight frames, so it is never drawn as new.
  wr32(rdram, r + mi::kSpawnTime, static_cast<uint32_t>(now == 0 ? kNoSpawnTime : now));

  const uint32_t t = ut::kTable + ut::kBytes * type;
  // Without an entry from the caller the item registers its type's box. Otherwise it takes over
  // the entry given, whose box stays as it is.
  if (given == collision::grid::kNoEntry) {
    auto coordinate = [&](uint32_t k) {
      // Cut toward zero, narrowed to 16 bits and sign-extended, so a coordinate of -12.9 is passed
      // as the word for -12.
      return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(quorl::trunc_w_s(rdf(rdram, position + k)))));
    };
    auto box = [&](uint32_t k) { return static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, t + ut::kBox + 2 * k))); };
    const uint32_t e = call(rdram, ctx, collision::kGridRegister, {r, coordinate(0), coordinate(4), coordinate(8)},
                            {box(0), box(1), box(2), box(3), box(4), box(5), heading, kItemBox, zone});
    wr16(rdram, r + mi::kGridEntry, static_cast<uint16_t>(e));
  } else {
    wr16(rdram, r + mi::kGridEntry, given);
    const uint32_t a = entry_address(given);
    // The entry has to name the new record as its owner, since it was registered for another one.
    wr32(rdram, a + ge::kOwner, r);
    wr32(rdram, a + ge::kKindBits, (rd32(rdram, a + ge::kKindBits) & ~kClearedOnTakeOver) | kItemBox);
  }

  if (wreck != 0) {
    // Registering may have given no entry, and kNoEntry must not be turned into an entry address.
    if (has_entry(rdram, r)) {
      const uint32_t a = entry_address(entry_of(rdram, r));
      wr16(rdram, a + ge::kRadius, kWreckRadius);
      wr32(rdram, a + ge::kKindBits, (rd32(rdram, a + ge::kKindBits) & kWreckKeeps) | kWreckBox);
    }
  } else {
    // Items start with a quarter of their type's hit points, rounded down: 100 gives 25, and 3
    // gives 0. A wreck gets none here, which does no harm as its damage paths test the wreck byte
    // first.
    wr32(rdram, r + mi::kHitPoints, rd16(rdram, t + ut::kHitPoints) >> 2);
  }

  if (has_entry(rdram, r)) {
    // Comes after the entry's radius and flags are final. The call writes both tilts through the
    // addresses given and returns the height in f0, which replaces the height the caller passed.
    call(rdram, ctx, collision::kSettleBoxOnGrid, {entry_of(rdram, r), r + mi::kTiltX, r + mi::kTiltZ});
    wrf(rdram, r + mi::kPosition + 8, quorl::fpr_f32(ctx, 0));
  } else {
    wr16(rdram, r + mi::kTiltX, 0);
    wr16(rdram, r + mi::kTiltZ, 0);
  }
  set_v0(ctx, r);
}

void removeMapItem(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  // The entry goes before the record, because its number is stored in the record.
  if (has_entry(rdram, r)) call(rdram, ctx, collision::kGridRelease, {entry_of(rdram, r)});
  call(rdram, ctx, kKillProcess, {r});
}

void mapItemDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xD8);
  // The commands take 24 bytes, 8 for the owner's colour and 16 for the highlight, and so end at
  // 0xC0, short of the colour bytes at 0xC8.
  const uint32_t m1 = frame(0x20), m2 = frame(0x68), commands = frame(0xA8), colour_bytes = frame(0xC8);
  copy_words(rdram, m1, kMapItemMatrixTemplate, kMatrixBytes);
  const uint32_t position = r + mi::kPosition, zone = rd8(rdram, r + mi::kZone);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, position));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, position + 4));
  // x and y travel in f12 and f14, so the first two register words are only fillers. The radius is
  // passed as float bits in the third.
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kRadius, zone}) & 0xFF;
  // An item that no view can see costs no matrix work and queues nothing.
  if (mask == 0) return;

  call(rdram, ctx, kSetIdentityMatrix, {m2});
  call(rdram, ctx, kSetMatrixTranslation, {m2, position});
  const uint32_t tilt_x = rd16(rdram, r + mi::kTiltX), tilt_z = rd16(rdram, r + mi::kTiltZ);
  // The rotations take source, target and angle. The two tilts go from m2 to m1 and back, so the
  // heading rotation finds its source in m2 with or without them, and the finished matrix is in m1
  // either way.
  if (tilt_x != 0 || tilt_z != 0) {
    call(rdram, ctx, kRotateMatrixX, {m2, m1, tilt_x});
    call(rdram, ctx, kRotateMatrixZ, {m1, m2, tilt_z});
  }
  call(rdram, ctx, kRotateMatrixY, {m2, m1, rd16(rdram, r + mi::kHeading)});
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, position});

  const Colour c = colour_by_id(rdram) ? id_colour(rdram, ctx, r, colour_bytes) : owner_colour(rdram, r);
  wr32(rdram, commands, kGSetEnvColor);
  // Packed as red, green, blue and a full alpha: 255, 128, 0 becomes 0xFF8000FF.
  wr32(rdram, commands + 4, c.red << 24 | c.green << 16 | c.blue << 8 | 0xFF);
  const bool wreck = is_wreck(rdram, r);
  // The last argument matches the number of commands laid out, 1 here and 2 for the highlight.
  call(rdram, ctx, scene::kQueueModelPartsForViews, {model_of(rdram, r, wreck ? kWreckModel : kIntactModel), lights, m1, 0},
       {0, mask, commands, 1});
  // Wrecks have no highlight, however recently they were spawned.
  if (wreck) return;

  // The highlight of a new item: opaque for its first frames, then fading out.
  const int32_t age = static_cast<int32_t>(rd32(rdram, kFrameCounter) - rd32(rdram, r + mi::kSpawnTime));
  if (age >= kHighlightFrames) return;
  // The complement of twice the age, cut to a byte, joins the opaque part without a jump: age 128
  // gives 255, age 200 gives 111 and age 255 gives 1.
  const uint32_t alpha = age < kOpaqueFrames ? 0xFF : ~(2u * static_cast<uint32_t>(age)) & 0xFF;
  // Placed behind the first command, so the owner's colour handed to the earlier call is not
  // overwritten.
  const uint32_t highlight = commands + 8;
  wr32(rdram, highlight, kGSetPrimColor);
  wr32(rdram, highlight + 4, kHighlightPrim | alpha);
  wr32(rdram, highlight + 8, kGSetEnvColor);
  wr32(rdram, highlight + 12, kHighlightEnv);
  call(rdram, ctx, scene::kQueueModelPartsForViews, {model_of(rdram, r, kHighlightModel), 0, m1, 1},
       {0, mask, highlight, 2});
}

void damageMapItem(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const int32_t amount = static_cast<int32_t>(arg(ctx, 1));
  Frame frame(rdram, ctx, 0x40);
  Colour c;
  // When colours go by id, hit points are not looked at: a single call destroys the item whatever
  // the amount.
  if (colour_by_id(rdram)) {
    c = id_colour(rdram, ctx, r, frame(0x30));
  } else {
    const int32_t hit_points = rds32(rdram, r + mi::kHitPoints);
    // Damage equal to what is left destroys the item. With 25 hit points, 10 leaves 15, and a
    // further 15 ends it. A surviving item makes no sound.
    if (amount < hit_points) {
      wr32(rdram, r + mi::kHitPoints, static_cast<uint32_t>(hit_points) - static_cast<uint32_t>(amount));
      return;
    }
    c = owner_colour(rdram, r);
  }
  const uint32_t cue = (rand_int(rdram, ctx) & 1) != 0 ? kOddCue : kEvenCue;
  // The sound is played before the removal because it takes its place and zone from the record.
  call(rdram, ctx, kPlaySoundAt,
       {cue, rd32(rdram, r + mi::kPosition), rd32(rdram, r + mi::kPosition + 4), kOne}, {rd8(rdram, r + mi::kZone)});
  burst_and_remove(rdram, ctx, r, c);
}

void func_800D84DC(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), data = arg(ctx, 2), answer = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  const int32_t kind = rds32(rdram, sender + process_record::kKind);
  uint32_t result = kAnswerPlain;
  // Kinds outside 4 to 50 are answered plainly without damage. Kinds inside the range that are
  // neither a unit nor in the projectile list, such as 12, fall through the branches below to the
  // same answer.
  if (kind < kLowestKind || kind > kHighestKind) {
    result = kAnswerPlain;
  } else if (kind == kUnitKind) {
    if (is_wreck(rdram, r)) {
      result = kAnswerWreckRammed;
    } else {
      const uint32_t unit = rd32(rdram, sender + process_record::kOwned);
      // A pad-driven unit hurts by its impact and only by the part above the threshold. With an
      // impact of 200, a threshold of 150 and a factor of 0.5, the damage would be 25. Any other
      // unit deals one fixed amount.
      if ((rd32(rdram, unit + ur::kFlags) & ur::kPadDriven) != 0) {
        const float impact = static_cast<float>(rd16(rdram, unit + kRamSpeed)) * rdf(rdram, unit + kRamScale);
        const float threshold = rdf(rdram, kRamThreshold);
        if (impact > threshold) {
          const float excess = (impact - threshold) * rdf(rdram, kRamFactor);
          damage(rdram, ctx, r, trunc_unsigned(excess, rdf(rdram, kRamSplit)) & 0xFFFF);
        }
      } else {
        damage(rdram, ctx, r, static_cast<uint32_t>(kComputerRamDamage));
      }
      // A ram too weak to do damage is still answered as a ram.
      result = kAnswerRammed;
    }
  } else if (is_projectile(kind)) {
    if (is_wreck(rdram, r)) {
      result = kAnswerWreckShot;
    } else {
      damage(rdram, ctx, r, rd16(rdram, data + kProjectileDamage));
      result = kAnswerPlain;
    }
  }
  // The damage calls above may have removed the item, so from here on only the sender's answer may
  // be written and nothing of r read.
  wr32(rdram, answer, result);
}

// area_query makes no game calls, so no Frame is needed here, unlike in the two damage handlers
// below.
void mapItemAreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

void mapItemFalloffDamage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), data = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x18);
  falloff_damage(rdram, ctx, r, data);
}

void mapItemDirectDamage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), data = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x18);
  direct_damage(rdram, ctx, r, data);
}

void func_800D8758(uint8_t* rdram, quorl_context* ctx) {
  // The code takes the third register here, so data moves to the fourth and the answer to the
  // stack. The separate handlers above have data in the third and the answer in the fourth.
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), code = arg(ctx, 2), data = arg(ctx, 3);
  const uint32_t answer = stack_arg(rdram, ctx, 0);
  if (code >= kCodes) return;
  Frame frame(rdram, ctx, 0x28);
  switch (code) {
    case kContactCode: call(rdram, ctx, kContact, {r, sender, data, answer}); return;
    // Removes the item whatever its hit points or wreck state, without a sound, and in the owner's
    // colour even when colours go by id.
    case kBurstCode: burst_and_remove(rdram, ctx, r, owner_colour(rdram, r)); return;
    case kDamageCode: direct_damage(rdram, ctx, r, data); return;
    case kQueryCode: area_query(rdram, r, data, answer); return;
    case kWaveCode: falloff_damage(rdram, ctx, r, data); return;
    default: return;  // 1: nothing
  }
}

}  // namespace game::weapons
