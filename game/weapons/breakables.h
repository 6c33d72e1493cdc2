#pragma once
// Breakable scenery: the level's static models that break when units, shots, projectiles or blasts
// reach them. Each stands in a ZoneItemSlot (drawn by the world draw pass) and as a box on the
// collision grid, and answers the messages of its kind's handler: 0 contact (one answer word), 3
// grid broadcast and 5 area wave (both with a point at the head of the data), 4 area query.
//
// Breakable props (process kind 14, level-item type 5) break once, at the first touch, and stay as a
// low wreck: a sound, debris, two puffs of smoke in the slot's box, the wreck model in the slot.
// They have no update and no draw handler.
//
// Beside kind 14's functions: what the breakable kinds of game/objects share with it (the message
// codes, the answers to area queries, the break cue, points drawn at random in a slot's box).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

namespace breakables {

// Message codes.
constexpr uint32_t kContact = 0, kBroadcast = 3, kAreaQuery = 4, kAreaWave = 5;
// Sender kinds of contacts.
constexpr uint32_t kUnitKind = 4, kMissileKind = 11, kBuildingKind = 12, kBuildingKind21 = 21, kKind28 = 28,
                   kStreamKind = 35, kShellKind = 37, kTrailKind = 38, kShotKind = 50, kKind66 = 66;
// The sender kinds the contact tables cover; others fail the range test before the table.
constexpr uint32_t kFirstTableKind = 4, kLastTableKind = 66;
// Contact data: the heading of the blow (u16) and the strength of a hit (s32).
constexpr uint32_t kContactHeading = 0x0C, kContactStrength = 0x10;
// Grid broadcast data: the signed amount.
constexpr uint32_t kBroadcastAmount = 0x0C;
// Area query data: the zone byte and the flag word; the answer: byte 1, then floats x, y.
constexpr uint32_t kQueryZone = 0, kQueryFlags = 4;
constexpr uint32_t kAnswerX = 4, kAnswerY = 8;
// The grid flags word and the top offset of a GridEntry.
constexpr uint32_t kFlagsWord = 0, kOwnerWord = 4, kTopOffset = 0x20;
// The cues of a break: the randInt's odd or even.
constexpr uint32_t kOddCue = 40, kEvenCue = 4;
// The smoke puff's EffectDefinition.
constexpr uint32_t kSmokePuff = 0x80115834;

constexpr uint32_t kKillProcess = 0x800A1BE0;

// The parts of a breakable kind's message handler, one per code it answers.
struct MessageParts {
  void (*contact)(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t at);
  void (*broadcast)(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data);
  void (*query)(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t at);
  void (*wave)(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data);
};
// A message handler (a0 record, a1 sender, a2 code, a3 data, sp+0x10 answer address): each code to
// its part; other codes change nothing.
void handle_message(uint8_t* rdram, quorl_context* ctx, const MessageParts& parts);

// The kind word of a sender record.
uint32_t sender_kind(const uint8_t* rdram, uint32_t sender);
// True when the sender kind is inside the contact table.
inline bool in_table(uint32_t kind) { return kind - kFirstTableKind <= kLastTableKind - kFirstTableKind; }
// The answer word of a contact.
void answer(uint8_t* rdram, uint32_t at, uint32_t value);
// The area query's answer {1, x, y} when the query's flag word is 0 and its zone is `zone`.
void answer_area_query(uint8_t* rdram, uint32_t data, uint32_t at, uint32_t zone, uint32_t position);
// headingBetweenPoints(from, to).
uint32_t heading_between(uint8_t* rdram, quorl_context* ctx, uint32_t from, uint32_t to);
// One randInt, then playSoundAt of the odd or even cue at the position (x, y) in the zone.
void play_break_cue(uint8_t* rdram, quorl_context* ctx, uint32_t position, uint32_t zone);
// playSoundAt of the cue at the position (x, y) in the zone, at full level.
void play_cue(uint8_t* rdram, quorl_context* ctx, uint32_t cue, uint32_t position, uint32_t zone);
// A point (x, y, height) at `out` drawn in the slot's world box, in the order x, height, y: x and y
// the box's min plus randFloat of its extent, the height randFloat of the float at `range` plus the
// float at `base` (none when `base` is 0).
void random_point_in_box(uint8_t* rdram, quorl_context* ctx, uint32_t slot, uint32_t base, uint32_t range,
                         uint32_t out);
// Twice: a point in the slot's box and the smoke puff there (func_800A5BD8).
void smoke_puffs(uint8_t* rdram, quorl_context* ctx, uint32_t slot, uint32_t zone, uint32_t base, uint32_t range);
// Contact (message 0, no data, no answer) from the record to the owner of every box of the grid
// (type mask 0x100000, margin 2) that overlaps its GridEntry `index`; nothing for kNoEntry.
void touch_overlapping_owners(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t index);
// The texture frame count of a part: countTextureImages of its first ModelPart's texture list, 1
// for none (also for a part without a model, first part or texture list).
uint32_t texture_frames(uint8_t* rdram, quorl_context* ctx, uint32_t part_entry);

}  // namespace breakables

constexpr int32_t kPropKind = 14;

// ItemObjectKind14: the per-kind words of a prop.
namespace prop {
constexpr uint32_t kSlot = 0x0C;      // ZoneItemSlot
constexpr uint32_t kDebris = 0x10;    // SceneObject of the entry's half +4
constexpr uint32_t kWreck = 0x14;     // SceneObject of half +6
constexpr uint32_t kEntry = 0x18;     // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kHeading = 0x1A;   // u16
constexpr uint32_t kZone = 0x1C;      // byte
constexpr uint32_t kBroken = 0x1D;    // byte
constexpr uint32_t kPosition = 0x20;  // f32 x, y, height
}  // namespace prop

// Read-only floats of the smoke: base height and random height range.
constexpr uint32_t kPropSmokeBase = 0x80075A30, kPropSmokeRange = 0x80075A34;

void spawnItemType5(uint8_t* rdram, quorl_context* ctx);            // 0x800E1540
void breakItemObject14(uint8_t* rdram, quorl_context* ctx);         // 0x800E16D8
void func_800E18D8(uint8_t* rdram, quorl_context* ctx);             // 0x800E18D8
void itemObject14AreaQuery(uint8_t* rdram, quorl_context* ctx);     // 0x800E1980
void itemObject14HitFromPoint(uint8_t* rdram, quorl_context* ctx);  // 0x800E19C4, 0x800E1A08
void func_800E1A4C(uint8_t* rdram, quorl_context* ctx);             // 0x800E1A4C

}  // namespace game::weapons
