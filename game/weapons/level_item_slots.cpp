// The routines the spawn dispatcher and the level-item spawners share: a part's SceneObject, taking
// and filling a zone's ZoneItemSlot, the height class of a part's top, a part's box on the collision
// grid, and the placements that share one item entry.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <set>
#include <tuple>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"

namespace game::weapons {

namespace {

using namespace level_items;
namespace slot_f = scene::zone_item_slot;

constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0;
constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;  // a0 MatrixF, a1 x, a2 height, a3 y, sp+0x10 yaw
constexpr uint32_t kTransformPoint = 0x8009F288;
// The top that registerItemPartsTall gives every box.
constexpr uint32_t kTallTop = 5000;

// Index n counts the register arguments from a0, so 0 to 3 are valid. Later arguments lie on the
// caller's stack and are read with stack_word.
uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// A zone that has no slot left, reported once per zone and count of a level.
void log_refused_slot(uint32_t zone, int32_t taken, int32_t counted, uint32_t slots) {
  // The set lasts as long as the program, and the taken count is left out of its key. A zone that
  // refuses many items in a row therefore prints one line, and prints again only if its count or
  // its slot array address differs. The mutex covers the lookup and the print together.
  static std::mutex mutex;
  static std::set<std::tuple<uint32_t, int32_t, uint32_t>> logged;
  std::lock_guard<std::mutex> lock(mutex);
  if (!logged.insert({zone, counted, slots}).second) return;
  if (zone >= kZones) {
    std::fprintf(stderr, "Level item in zone %u not given a slot: a level has %u zones\n", zone, kZones);
  } else {
    std::fprintf(stderr, "Level item in zone %u not given a slot: %d of the %d counted slots are taken\n", zone,
                 taken, counted);
  }
}

// The next ZoneItemSlot of the zone, its counter advanced; 0 when the zone has none left.
uint32_t next_slot(uint8_t* rdram, uint32_t directory, uint32_t zone) {
  namespace dir = scene::package_directory;
  // The zone must be checked before any address is formed from it. With the counters where the
  // header puts them, +0x9B64 needed and +0x9B7C taken, the needed count of a zone 6 would be the
  // taken count of zone 0.
  if (zone >= kZones) {
    log_refused_slot(zone, 0, 0, 0);
    return 0;
  }
  const uint32_t counter = directory + dir::kZoneSlotsTaken + 4 * zone;
  const int32_t taken = rds32(rdram, counter);
  const int32_t counted = rds32(rdram, directory + dir::kZoneSlotsNeeded + 4 * zone);
  const uint32_t slots = rd32(rdram, zone_record(rdram, directory, zone) + scene::level_zone::kSlots);
  // Slots are handed out in index order: with a count of 3, three calls get slots 0, 1 and 2, and
  // the fourth is refused with the counter left at 3. The compare is signed, so a count of 0 or
  // below refuses at once.
  if (taken >= counted) {
    log_refused_slot(zone, taken, counted, slots);
    return 0;
  }
  // The counter moves before the slot is filled, and nothing here gives a slot back. A caller that
  // gets an address has used up one of the counted slots even if it leaves it empty.
  wr32(rdram, counter, static_cast<uint32_t>(taken + 1));
  return slots + slot_f::kBytes * static_cast<uint32_t>(taken);
}

// Cuts toward zero first and then keeps the low 16 bits: -3.7 becomes -3, while 70000.0 wraps to
// 4464.
int16_t trunc16(float v) { return static_cast<int16_t>(quorl::trunc_w_s(v)); }
// The low half of a value, sign-extended to a word as the game passes it.
uint32_t word16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

}  // namespace

// ---- shared with the dispatcher -----------------------------------------------------------------

uint32_t descriptor_of(const uint8_t* rdram, uint32_t directory, uint32_t package) {
  return rd32(rdram, directory + scene::package_directory::kDescriptors) +
         scene::package_descriptor::kBytes * package;
}

// The index is not checked, so a caller must rule out kNoPart first, or it would address box
// 65535. height_class and register_item_parts both do so.
uint32_t part_box_of(const uint8_t* rdram, uint32_t directory, uint32_t package, uint32_t part) {
  return rd32(rdram, descriptor_of(rdram, directory, package) + scene::package_descriptor::kObjects) +
         scene::package::kObjectBytes * part;
}

uint32_t part_entry_of(const uint8_t* rdram, uint32_t directory, uint32_t package, uint32_t part) {
  // The 0 has a meaning further on: handed to allocItemSlot as the part, it asks for an empty
  // slot.
  if (part == kNoPart) return 0;
  // The SceneObjects of all packages share one array, and each descriptor holds how many come
  // before its own. With 40 before it, part 3 of a package is object 43 of the array.
  const uint32_t before =
      rd32(rdram, descriptor_of(rdram, directory, package) + scene::package_descriptor::kObjectsBefore);
  return rd32(rdram, directory + scene::package_directory::kFirstObject) +
         scene::scene_object::kBytes * (before + part);
}

uint32_t zone_record(const uint8_t* rdram, uint32_t directory, uint32_t zone) {
  namespace env = scene::level_environment;
  // The zones are embedded in the environment record, so only one pointer is followed. The zone is
  // not checked here; next_slot does that before it calls.
  return rd32(rdram, directory + scene::package_directory::kEnvironment) + env::kZones + env::kZoneBytes * zone;
}

uint32_t height_class(const uint8_t* rdram, uint32_t directory, uint32_t package, uint32_t part, uint32_t flag,
                      float height, uint32_t zone, uint32_t limit) {
  if (part == kNoPart) return 1;
  const int32_t top = rds16(rdram, part_box_of(rdram, directory, package, part) + part_box::kTop);
  // The top is a signed half and the height is cut to a whole number before the sum: a top of 40
  // at height 65.9 gives u = 105. The unsigned addition lets an extreme height wrap instead of
  // overflowing a signed integer.
  const int32_t u = static_cast<int32_t>(static_cast<uint32_t>(top) + trunc_word(height));
  if (flag != 0) {
    // The window is open at both ends, so 105 matches u from 96 to 114. Working in 64 bits keeps
    // the difference from overflowing for an extreme u.
    auto near = [u](int64_t centre) { return std::abs(int64_t{u} - centre) < 10; };
    if (near(105)) return 129;
    // The window around 144, u from 135 to 153, counts in zone 1 alone, while 201 to 219 counts in
    // every zone. These windows must be tried before the limit, or a u above the limit would give
    // 131 instead of 130.
    if ((zone == 1 && near(144)) || near(210)) return 130;
    if (static_cast<double>(u) > rdd(rdram, limit)) return 131;
  }
  // A flagged part that met none of the tests above also ends here. The borders are whole numbers:
  // 105 gives 1, 106 and 210 give 2, and 211 gives 3.
  return u < 106 ? 1 : u < 211 ? 2 : 3;
}

// ---- the translated routines --------------------------------------------------------------------

void levelItemPartEntry(uint8_t* rdram, quorl_context* ctx) {
  // The mask turns a part index passed as a sign-extended -1 into 0xFFFF, which part_entry_of
  // recognises as kNoPart.
  set_v0(ctx, part_entry_of(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2) & 0xFFFF));
}

void allocItemSlot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t directory = arg(ctx, 0), part = arg(ctx, 1), position = arg(ctx, 2), heading = arg(ctx, 3) & 0xFFFF;
  // stack_word reckons from the current sp, so all four stack arguments have to be fetched before
  // the Frame below moves it.
  const uint32_t zone = stack_word(rdram, ctx, 0) & 0xFF;
  const uint8_t mode = static_cast<uint8_t>(stack_word(rdram, ctx, 1));
  const uint8_t views = static_cast<uint8_t>(stack_word(rdram, ctx, 2));
  const uint8_t cls = static_cast<uint8_t>(stack_word(rdram, ctx, 3));
  Frame frame(rdram, ctx, 0x30);
  const uint32_t slot = next_slot(rdram, directory, zone);
  if (slot == 0) return set_v0(ctx, 0);
  wr32(rdram, slot + slot_f::kPart, part);
  // An item without a part still uses up its slot, which keeps the spawn pass in step with the
  // count pass. The caller gets the slot's address, not 0, because 0 means refused. Class, draw
  // mode and views are not stored on this path.
  if (part == 0) {
    call(rdram, ctx, audio::kBlockZero, {slot, slot_f::kBytes});
    return set_v0(ctx, slot);
  }
  // placeItemSlot takes x, height, y, whereas the position holds x, y, height. Offset 8 therefore
  // goes in the fourth register and offset 4 on the stack, both as raw float bits.
  call(rdram, ctx, kPlaceItemSlot,
       {part + scene::scene_object::kBox, slot + slot_f::kBox, rd32(rdram, position + 0), rd32(rdram, position + 8)},
       {rd32(rdram, position + 4), heading, slot});
  wr8(rdram, slot + slot_f::kClass, cls);
  wr8(rdram, slot + slot_f::kDrawMode, mode);
  wr8(rdram, slot + slot_f::kViews, views);
  set_v0(ctx, slot);
}

// Turns the four corners of the part's box by the heading, moves them to the position and keeps
// the smallest upright box around them. A box from (-10, -5) to (10, 5), turned a quarter at (100,
// 200), comes out at about (95, 190) to (105, 210).
void placeItemSlot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t box = arg(ctx, 0), out = arg(ctx, 1), x = arg(ctx, 2), height = arg(ctx, 3);
  const uint32_t y = stack_word(rdram, ctx, 0), heading = stack_word(rdram, ctx, 1) & 0xFFFF;
  const uint32_t slot = stack_word(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x88);
  const uint32_t matrix = frame(0x18), in = frame(0x60), point = frame(0x70);
  call(rdram, ctx, kSetIdentityMatrix, {matrix});
  call(rdram, ctx, kSetMatrixYawAndTranslation, {matrix, x, height, y}, {heading});
  const float x0 = rds16(rdram, box + 0), y0 = rds16(rdram, box + 2);
  const float x1 = rds16(rdram, box + 4), y1 = rds16(rdram, box + 6);
  const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  int16_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (int c = 0; c < 4; ++c) {
    wrf(rdram, in + 0, corners[c][0]);
    wrf(rdram, in + 4, corners[c][1]);
    wrf(rdram, in + 8, 0.0f);
    call(rdram, ctx, kTransformPoint, {matrix, in, point});
    const float px = rdf(rdram, point + 0), py = rdf(rdram, point + 4);
    if (c == 0) {
      // The first corner must set all four bounds. Starting from the zeros above would stretch the
      // box to the level's origin.
      min_x = max_x = trunc16(px);
      min_y = max_y = trunc16(py);
      continue;
    }
    // The bounds are already whole numbers while px is not, so the compare is between a cut value
    // and an uncut one. With both bounds at 10 from a first 10.7, a px of 10.2 passes the second
    // test and is cut to 10 again.
    if (static_cast<float>(min_x) > px) {
      min_x = trunc16(px);
    } else if (px > static_cast<float>(max_x)) {
      max_x = trunc16(px);
    }
    if (static_cast<float>(min_y) > py) {
      min_y = trunc16(py);
    } else if (py > static_cast<float>(max_y)) {
      max_y = trunc16(py);
    }
  }
  wr16(rdram, out + 0, static_cast<uint16_t>(min_x));
  wr16(rdram, out + 2, static_cast<uint16_t>(min_y));
  wr16(rdram, out + 4, static_cast<uint16_t>(max_x));
  wr16(rdram, out + 6, static_cast<uint16_t>(max_y));
  // The matrix that turned the corners is also the one converted for the slot, so the stored box
  // and the item's placement agree. The slot's own address is the destination.
  call(rdram, ctx, audio::kMatrixFloatToFixed, {matrix, slot});
}

void itemPartAngleClass(uint8_t* rdram, quorl_context* ctx) {
  // The height arrives as float bits in a stack word, so it is reinterpreted and not converted.
  const float height = bits_float(stack_word(rdram, ctx, 0));
  set_v0(ctx, height_class(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2) & 0xFFFF, arg(ctx, 3) & 0xFF, height,
                           stack_word(rdram, ctx, 1) & 0xFF, kItemClassLimit));
}

namespace {

void register_item_parts(uint8_t* rdram, quorl_context* ctx, bool tall) {
  const uint32_t directory = arg(ctx, 0), position = arg(ctx, 1), heading = arg(ctx, 2) & 0xFFFF;
  const uint32_t zone = arg(ctx, 3) & 0xFF, package = stack_word(rdram, ctx, 0);
  const uint32_t part = stack_word(rdram, ctx, 1) & 0xFFFF, flags = stack_word(rdram, ctx, 2);
  const uint32_t owner = stack_word(rdram, ctx, 3);
  // Leaves before the box is read and answers 0xFFFF, the same answer a caller gets when no grid
  // entry was made.
  if (part == kNoPart) return set_v0(ctx, kNoPart);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t b = part_box_of(rdram, directory, package, part);
  const uint32_t base = trunc_word(rdf(rdram, position + 8));
  // The tall top is an absolute 5000 whatever the placement height, whereas the normal top is
  // relative to it.
  const uint32_t top = tall ? kTallTop : base + rd16(rdram, b + part_box::kTop);
  auto s16 = [&](uint32_t field) { return static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, b + field))); };
  // The height argument is 0 because base is already part of the bottom and top. Those are read as
  // unsigned halves, and word16 restores the sign after the sum: base 100 with a bottom of -20 is
  // 100 + 65516 = 65616, whose low half is 80.
  const uint32_t entry =
      call(rdram, ctx, collision::kGridRegister,
           {owner, word16(trunc_word(rdf(rdram, position + 0))), word16(trunc_word(rdf(rdram, position + 4))), 0},
           {s16(part_box::kMinX), s16(part_box::kMaxX), s16(part_box::kMinY), s16(part_box::kMaxY),
            word16(base + rd16(rdram, b + part_box::kBottom)), word16(top), heading, flags, zone});
  set_v0(ctx, entry & 0xFFFF);
}

}  // namespace

void registerItemParts(uint8_t* rdram, quorl_context* ctx) { register_item_parts(rdram, ctx, false); }

void registerItemPartsTall(uint8_t* rdram, quorl_context* ctx) { register_item_parts(rdram, ctx, true); }

void collectItemPartPositions(uint8_t* rdram, quorl_context* ctx) {
  namespace desc = scene::package_descriptor;
  namespace pkg = scene::package;
  namespace out_f = collected_position;
  const uint32_t d = descriptor_of(rdram, arg(ctx, 0), arg(ctx, 1));
  const uint32_t offset = arg(ctx, 2), out = arg(ctx, 3);
  const int32_t maximum = static_cast<int32_t>(stack_word(rdram, ctx, 0));
  // The count lies behind a pointer in the descriptor. It is held to 256 because the group number
  // is stored in one byte, which can tell 0 to 255 apart.
  const uint32_t groups = std::min(rd32(rdram, rd32(rdram, d + desc::kZoneCountWord)), 256u);
  int32_t written = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t group = rd32(rdram, d + desc::kZones) + pkg::kZoneBytes * g;
    const uint32_t first = rd16(rdram, group + pkg::kZoneFirstPlacement);
    const uint32_t end = first + rd16(rdram, group + pkg::kZonePlacementCount);
    for (uint32_t k = first; k < end; ++k) {
      const uint32_t placement = rd32(rdram, d + desc::kPlacements) + pkg::kPlacementBytes * k;
      // Placements that share an item entry carry the same record offset, so this equality is what
      // gathers them.
      if (rd32(rdram, placement + pkg::kPlacementRecord) != offset) continue;
      // Checked only once a further match is found and before it is written, so the output never
      // holds more than maximum entries. A maximum of 0 or below writes nothing and answers 0.
      if (written >= maximum) return set_v0(ctx, static_cast<uint32_t>(written));
      const uint32_t e = out + out_f::kBytes * static_cast<uint32_t>(written++);
      wrf(rdram, e + out_f::kX, static_cast<float>(rds16(rdram, placement + pkg::kPlacementX)));
      wrf(rdram, e + out_f::kY, static_cast<float>(rds16(rdram, placement + pkg::kPlacementY)));
      wr16(rdram, e + out_f::kHeading, rd16(rdram, placement + pkg::kPlacementParameter));
      wr8(rdram, e + out_f::kZone, static_cast<uint8_t>(g));
    }
  }
  set_v0(ctx, static_cast<uint32_t>(written));
}

// ---- helpers of the spawners --------------------------------------------------------------------

namespace level_items {

uint32_t part_entry(uint8_t* rdram, quorl_context* ctx, const SpawnArgs& a, uint32_t part) {
  return call(rdram, ctx, kLevelItemPartEntry, {a.directory, a.package, part & 0xFFFF});
}

uint32_t take_slot(uint8_t* rdram, quorl_context* ctx, const SpawnArgs& a, uint32_t part_entry, uint8_t mode,
                   uint8_t views, uint8_t height_class) {
  // The stack words follow the order allocItemSlot reads them in: zone, mode, views, class.
  // Swapping two would compile and store the wrong bytes.
  return call(rdram, ctx, kAllocItemSlot, {a.directory, part_entry, a.position, a.heading},
              {a.zone, mode, views, height_class});
}

uint32_t register_parts(uint8_t* rdram, quorl_context* ctx, const SpawnArgs& a, uint32_t part, uint32_t flags,
                        uint32_t owner) {
  return call(rdram, ctx, kRegisterItemParts, {a.directory, a.position, a.heading, a.zone},
              {a.package, part & 0xFFFF, flags, owner}) &
         0xFFFF;
}

}  // namespace level_items

}  // namespace game::weapons
