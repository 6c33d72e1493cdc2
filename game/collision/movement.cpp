// The motion of a unit against the grid for one frame, its contact resolver, penetration measure
// and chain-front test, and the drive step without the grid.
#include "game/collision/movement.h"

#include <cmath>

#include "game/collision/grid.h"
#include "game/collision/motion.h"
#include "game/collision/queries.h"
#include "game/collision/shapes.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"

namespace game::collision {

namespace {

namespace md = movement_data;
namespace mb = motion_body;
namespace ge = grid_entry;
namespace gk = grid_contact;

// Moves a unit's body for one frame and keeps its grid entry out of what it meets. Friction,
// throttle and integration produce a target in scratch memory, and a sweep then carries the entry
// from the frame's start towards it. A free path takes the target; a contact goes to the resolver,
// which picks a push direction, ranks the contacts by penetration depth and shifts the probe. The
// shifted probe must pass a new overlap query before it becomes the position, otherwise the unit
// returns to its start. Vectors stay in console memory because the called routines take addresses.
constexpr uint32_t kNormalizeVec2 = 0x8009E948;
constexpr uint32_t kStartRumble = 0x80098B58;
constexpr uint32_t kDamageUnit = 0x8008BD5C;
constexpr uint32_t kApplyUnitEffect = 0x8009060C;
constexpr uint32_t kPlayImpactSound = 0x8009660C;

// The unit fields the movement reads of its mover.
constexpr uint32_t kUnitOwner = 0x1D0, kUnitFlags = 0x1E0, kPlayerSeat = 0xB;
constexpr uint32_t kPadDriven = 0x2;
constexpr uint32_t kUnitKind = 4;
constexpr int32_t kChainDestroyDamage = 30000;
constexpr int32_t kRumbleMost = 10;
constexpr uint32_t kNoEffect = 2, kJoltBack = 9;
// The normals start at 0x30 of the resolver's frame with 8 bytes each, so ten of them end at 0x80.
constexpr int kMostNormals = 10;

// The contact message: UnitContactRecord and UnitEffectRecord.
namespace contact_message {
constexpr uint32_t kX = 0x00, kY = 0x04, kHeight = 0x08, kHeading = 0x0C, kZero = 0x10;
constexpr uint32_t kOwner = 0x14, kPad = 0x18, kSide = 0x1C, kBody = 0x20;
constexpr uint32_t kBytes = 36, kReplyBytes = 0x18;
}  // namespace contact_message
namespace cm = contact_message;

using namespace motion_io;

// Copies bits as integer words, so no float conversion can alter them.
void copy_vec3(uint8_t* rdram, uint32_t to, uint32_t from) {
  for (uint32_t i = 0; i < 12; i += 4) wr32(rdram, to + i, rd32(rdram, from + i));
}
// Normalises in place and returns what the routine leaves in f0, used here as the former length.
// It must be read before another call overwrites f0.
float normalize(uint8_t* rdram, quorl_context* ctx, uint32_t v) {
  call(rdram, ctx, kNormalizeVec2, {v});
  return quorl::fpr_f32(ctx, 0);
}
// Truncates towards zero, keeps the low 16 bits and sign-extends them: -3.7 becomes -3, passed as
// 0xFFFFFFFD.
uint32_t s16_word(float v) { return static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))); }

// The chain-front test of contactsHitChainFront: every contact with a chain member's entry is
// looked at, whatever an earlier one gave.
bool hits_chain_front(uint8_t* rdram, quorl_context* ctx, uint32_t contacts, uint32_t count) {
  bool hit = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = contacts + gk::kBytes * i;
    const uint32_t e = rd16(rdram, c + gk::kIndex);
    // This compares the whole word, so an entry with further kind bits set is passed over.
    if (rd32(rdram, grid_entry_address(e) + ge::kKindBits) != md::kChainMemberKind) continue;
    const uint32_t owner = rd32(rdram, c + gk::kOwner);
    const uint32_t head = rd32(rdram, owner + 0x10);
    // Of a chain's members, just the one this call returns for the head can count as its front.
    if (call(rdram, ctx, objects::kLastLinkedBody, {head}) != owner) continue;
    // The sign of the head's halfword at 0x3E selects the face that leads: 2 when negative, 1 when
    // zero or positive.
    const uint16_t front = rds16(rdram, head + 0x3E) < 0 ? 2 : 1;
    if (rd16(rdram, c + gk::kSide) == front) hit = true;
  }
  return hit;
}

// The movement of one call, with its console frame.
class Move {
 public:
  Move(uint8_t* rdram, quorl_context* ctx)
      : rdram_(rdram),
        ctx_(ctx),
        body_(arg(ctx, 0)),
        throttle_(farg(ctx, 1)),
        heading_(static_cast<uint16_t>(arg(ctx, 2))),
        position_(arg(ctx, 3)),
        start_(stack_arg(rdram, ctx, 0)),
        entry_(stack_arg(rdram, ctx, 1) & 0xFFFF),
        process_(stack_arg(rdram, ctx, 2)),
        flags_out_(stack_arg(rdram, ctx, 3)),
        frame_(rdram, ctx, 0x538) {}

  uint32_t run();

 private:
  uint32_t probe() const { return frame_(0x30); }
  uint32_t target() const { return frame_(0x40); }
  uint32_t delta() const { return frame_(0x50); }
  uint32_t hit_point() const { return frame_(0x58); }
  uint32_t hit_owner() const { return frame_(0x64); }
  uint32_t hit_side() const { return frame_(0x68); }
  uint32_t message() const { return frame_(0x70); }
  uint32_t reply() const { return frame_(0x98); }
  // The blocks before this one fit tightly: the message takes 36 bytes from 0x70 to 0x94, and the
  // reply 0x18 bytes from 0x98 to 0xB0.
  uint32_t contacts() const { return frame_(0xB0); }
  // Read afresh at each use, so a unit that a handler detached in between is seen as 0.
  uint32_t unit() const { return rd32(rdram_, process_ + process_record::kOwned); }

  // Moves the entry to the probe with the move's heading and gives what it overlaps there.
  uint32_t query_at_probe() {
    // An index that names no entry has no heading field to write (the queries ignore it too).
    if (grid_entry_valid(entry_)) wr16(rdram_, grid_entry_address(entry_) + ge::kHeading, heading_);
    // The grid takes whole coordinates, while the probe keeps its fraction for the next step.
    call(rdram_, ctx_, kGridMoveEntry, {entry_, s16_word(rdf(rdram_, probe())), s16_word(rdf(rdram_, probe() + 4))});
    wr16(rdram_, grid::kVerticalTestSwitch, 1);
    // Growth 0 tests the box at its own size, and stop flag 0 collects contacts up to the query's
    // cap instead of ending at the first, which the resolver needs to compare them.
    return call(rdram_, ctx_, kGridQueryOverlap, {entry_, md::kMoveMask, contacts(), 0}, {0}) & 0xFFFF;
  }
  // The chain-front test; a hit destroys the unit.
  bool chain_front(uint32_t n) {
    if (!hits_chain_front(rdram_, ctx_, contacts(), n)) return false;
    if (unit() != 0) call(rdram_, ctx_, kDamageUnit, {unit(), 0, static_cast<uint32_t>(kChainDestroyDamage), 1});
    return true;
  }
  // True means the resolver found no way out. On false the probe has been shifted and the hit
  // owner is set, to 0 if no depth was found.
  bool resolve(uint32_t n) {
    return call(rdram_, ctx_, kResolveMoveContacts, {body_, entry_, probe(), start_},
                {contacts(), n, hit_owner(), hit_point(), hit_side()}) == 1;
  }
  uint32_t blocked() {
    copy_vec3(rdram_, position_, start_);
    return 1;
  }
  uint32_t sweep();
  uint32_t accept();
  void rumble(uint32_t unit);

  uint8_t* rdram_;
  quorl_context* ctx_;
  uint32_t body_;
  float throttle_;
  uint16_t heading_;
  uint32_t position_, start_, entry_, process_, flags_out_;
  // Declared after the argument fields because members are initialised in declaration order: the
  // stack arguments are read relative to sp before the frame is opened.
  Frame frame_;
  uint32_t serial_ = 0;
};

// The sweep from the start to the target: the number of contacts where it stopped.
uint32_t Move::sweep() {
  const GridBox b = grid_read_box(rdram_, grid_entry_address(entry_));
  const int32_t w = std::abs(b.x1 - b.x0), d = std::abs(b.y1 - b.y0);
  // A box of 40 by 24 gives 24 >> 1 = 12, less the margin. Staying under half the smaller side
  // keeps successive probes overlapping, so the entry does not jump over a thin obstacle.
  float step = static_cast<float>((w < d ? w : d) >> 1) - rdf(rdram_, md::kStepMargin);
  copy_vec3(rdram_, probe(), start_);
  const Vec2f t = read_vec2(rdram_, target()), p = read_vec2(rdram_, probe());
  write_vec2(rdram_, delta(), {t.x - p.x, t.y - p.y});
  const Vec2f raw = read_vec2(rdram_, delta());
  float len = 0.0f;
  // A zero vector has no direction, so it is not normalised. With len 0 the loop still makes one
  // query, at the target.
  if (raw.x != 0.0f || raw.y != 0.0f) len = normalize(rdram_, ctx_, delta());
  // A box too small for a step forward would never get anywhere: one step to the target.
  if (!(step > 0.0f)) step = len;
  // Distance from the start of the probe about to be tested. With len 25 and step 10 the queries
  // fall at 10, 20 and then the target, since 25 is not above 30.
  float travelled = step;
  for (;;) {
    if (len > travelled) {
      const Vec2f at = read_vec2(rdram_, probe()), u = read_vec2(rdram_, delta());
      write_vec2(rdram_, probe(), {at.x + u.x * step, at.y + u.y * step});
    } else {
      // Copying the target ends the path exactly there, without summed rounding, and brings in its
      // third component, which the partial steps leave at the start's value.
      copy_vec3(rdram_, probe(), target());
    }
    const uint32_t n = query_at_probe();
    // A count of 0 means the target was reached freely. Otherwise the probe stays at the place of
    // contact for the resolver.
    if (!(len > travelled) || n != 0) return n;
    travelled += step;
  }
}

void Move::rumble(uint32_t unit) {
  const float share = rdf(rdram_, body_ + mb::kSpeed) / rdf(rdram_, body_ + mb::kTopSpeed);
  const float least = rdf(rdram_, md::kRumbleShare);
  // Written as a negated comparison so that a NaN share, from 0 / 0, also ends here.
  if (!(share > least)) return;
  const double k = static_cast<double>(share - least) * rdd(rdram_, md::kRumbleScale);
  int32_t level = static_cast<int16_t>(trunc_unsigned(k, rdd(rdram_, md::kRumbleSplit)));
  if (level == 0) return;
  if (level > kRumbleMost) level = kRumbleMost;
  const uint32_t seat = rd8(rdram_, rd32(rdram_, unit + kUnitOwner) + kPlayerSeat);
  // The last two values always sum to 10: a level of 4 sends 10, 4, 6.
  call(rdram_, ctx_, kStartRumble,
       {seat, static_cast<uint32_t>(kRumbleMost), static_cast<uint32_t>(level), static_cast<uint32_t>(kRumbleMost - level)});
}

// The corrected probe is taken: message 0 to what was hit, its answer applied, the rumble, the
// impact sound and the bounce.
uint32_t Move::accept() {
  copy_vec3(rdram_, position_, probe());
  const uint32_t owner = rd32(rdram_, hit_owner());
  if (owner != 0) {
    // Set before the call, so a handler that writes no answer, or a missing handler, leaves a
    // defined effect for the unit.
    wr32(rdram_, reply(), kNoEffect);
    const uint32_t u = unit();
    wrf(rdram_, message() + cm::kX, rdf(rdram_, hit_point()));
    wrf(rdram_, message() + cm::kY, rdf(rdram_, hit_point() + 4));
    wr32(rdram_, message() + cm::kHeight, 0);
    wr16(rdram_, message() + cm::kHeading, heading_);
    wr32(rdram_, message() + cm::kZero, 0);
    wr32(rdram_, message() + cm::kOwner, u != 0 ? rd32(rdram_, u + kUnitOwner) : 0);
    wr32(rdram_, message() + cm::kPad, u != 0 ? rd32(rdram_, u + kUnitFlags) & kPadDriven : 0);
    wr16(rdram_, message() + cm::kSide, rd16(rdram_, hit_side()));
    wr32(rdram_, message() + cm::kBody, body_);
    const uint32_t kind = rd32(rdram_, owner + process_record::kKind);
    // Table rows are 12 bytes with the handler in the second word: kind 3 reads offset 3 * 12 + 4
    // = 40.
    const uint32_t handler = rd32(rdram_, kProcessHandlerTable + 12 * kind + 4);
    if (handler != 0) call(rdram_, ctx_, handler, {owner, process_, 0, message()}, {reply()});
  } else {
    wr32(rdram_, reply(), kJoltBack);
  }
  if (unit() != 0) call(rdram_, ctx_, kApplyUnitEffect, {unit(), reply()});
  if (rd32(rdram_, process_ + process_record::kKind) == kUnitKind && unit() != 0 &&
      (rd32(rdram_, unit() + kUnitFlags) & kPadDriven) != 0) {
    rumble(unit());
  }
  // A handler that freed or reused the mover's process took the sound with it.
  if (rd32(rdram_, process_ + process_record::kSerial) == serial_ && unit() != 0) {
    const float share = rdf(rdram_, body_ + mb::kSpeed) / rdf(rdram_, body_ + mb::kTopSpeed);
    call(rdram_, ctx_, kPlayImpactSound, {unit(), float_bits(share), owner});
  }
  // Comes last because the rumble and the sound take their strength from the speed before the
  // bounce.
  motion_scale_speed(rdram_, body_, rdf(rdram_, md::kBounce));
  return 0;
}

uint32_t Move::run() {
  if (flags_out_ != 0) wr16(rdram_, flags_out_, 0);
  // Remembered before anything can run a handler; accept compares it to tell whether the process
  // is still the same one.
  serial_ = rd32(rdram_, process_ + process_record::kSerial);
  if (rd16(rdram_, motion_switch::kDriveWhileAirborne) != 0 ||
      (rd16(rdram_, body_ + mb::kContactFlags) & mb::kCornersOnGround) != 0) {
    motion_speed_friction(rdram_, body_, 0.0f);
    motion_accelerate(rdram_, ctx_, body_, throttle_, heading_, md::kMoveSpeedFactor, frame_(0x28));
  }
  // Integration works on a copy, so position keeps the place before the move for the second
  // attempt below.
  copy_vec3(rdram_, target(), position_);
  motion_integrate(rdram_, ctx_, body_, target());
  if (rd16(rdram_, motion_switch::kMoveWithoutGrid) != 0) {
    copy_vec3(rdram_, position_, target());
    return 0;
  }
  uint32_t n = sweep();
  if (n == 0) {
    copy_vec3(rdram_, position_, target());
    return 0;
  }
  // Reported for any contact, including those that end blocked.
  if (flags_out_ != 0) wr16(rdram_, flags_out_, 16);
  // This exit leaves position as it was passed in; blocked() instead copies the start into it.
  if (chain_front(n)) return 1;
  if (resolve(n)) return blocked();
  // The push looked at the old contacts alone, so the shifted probe is tested again before it is
  // accepted.
  if ((n = query_at_probe()) == 0) return accept();
  if (chain_front(n)) return 1;
  // Pushed out into something else: from where the unit stood, without speed.
  copy_vec3(rdram_, probe(), position_);
  if ((n = query_at_probe()) == 0) return accept();
  if (chain_front(n)) return 1;
  // An accept after this point therefore sees a speed share of 0.
  wrf(rdram_, body_ + mb::kSpeed, 0.0f);
  if (resolve(n)) return blocked();
  if ((n = query_at_probe()) == 0) return accept();
  // The answer no longer matters, as the move is blocked either way, but the call can still
  // destroy the unit.
  chain_front(n);
  return blocked();
}

}  // namespace

// Measures how far A must move along d to clear B, as a squared length in f0. With no hit the
// result is 0 and the corner output is not written, so callers must check the depth first.
void entryPenetrationDepth(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 1) & 0xFFFF, b = arg(ctx, 2) & 0xFFFF;
  const Vec2f d = read_vec2(rdram, arg(ctx, 3));
  const uint32_t corner_out = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x98);
  const uint32_t corners = frame(0x18), from = frame(0x38), to = frame(0x48), hit = frame(0x58), normal = frame(0x68);
  // Radii 20 and 30 give a reach of 60, meant to start each test segment beyond the other box; d
  // is expected to have unit length.
  const float reach = static_cast<float>(rd16(rdram, grid_entry_address(a) + ge::kRadius) +
                                         rd16(rdram, grid_entry_address(b) + ge::kRadius) + 10);
  float best = 0.0f;
  // A's corners pushed along d into B, then B's corners pushed against d into A.
  const struct {
    uint32_t own, other;
    float sign;
  } passes[] = {{a, b, 1.0f}, {b, a, -1.0f}};
  for (const auto& pass : passes) {
    call(rdram, ctx, kGridEntryCorners, {grid_entry_address(pass.own), corners});
    for (uint32_t i = 0; i < 4; ++i) {
      const Vec2f c = read_vec2(rdram, corners + 8 * i);
      const float k = pass.sign * reach;
      write_vec2(rdram, from, {c.x + d.x * k, c.y + d.y * k});
      write_vec2(rdram, to, c);
      // The segment runs from the far point back to the corner, so a hit marks where it enters the
      // other box, and the distance from there to the corner is the depth along d. No hit means
      // this corner is not inside.
      if (call(rdram, ctx, kGridSegmentTest2D, {from, to, pass.other, hit}, {normal}) == 0) continue;
      const Vec2f h = read_vec2(rdram, hit);
      const float dx = c.x - h.x, dy = c.y - h.y;
      const float depth = dx * dx + dy * dy;
      // Strict, so on equal depths the earlier corner stays, with A's corners before B's.
      if (depth > best) {
        best = depth;
        write_vec2(rdram, corner_out, c);
      }
    }
  }
  quorl::set_fpr_f32(ctx, 0, best);
}

void resolveMoveContacts(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), entry = arg(ctx, 1) & 0xFFFF, probe = arg(ctx, 2), start = arg(ctx, 3);
  const uint32_t contacts = stack_arg(rdram, ctx, 0), count = stack_arg(rdram, ctx, 1) & 0xFFFF;
  const uint32_t owner_out = stack_arg(rdram, ctx, 2), point_out = stack_arg(rdram, ctx, 3);
  const uint32_t side_out = stack_arg(rdram, ctx, 4);
  Frame frame(rdram, ctx, 0xB0);
  const uint32_t way = frame(0x18), sum = frame(0x20), corner = frame(0x28), normals = frame(0x30);
  const Vec2f s = read_vec2(rdram, start), p = read_vec2(rdram, probe);
  // Points from the probe back to the start, the first choice for the push.
  write_vec2(rdram, way, {s.x - p.x, s.y - p.y});
  const float dist = normalize(rdram, ctx, way);

  // A body bound to a segment skips the face normals and is pushed straight back the way it came.
  if (rd32(rdram, body + mb::kSegment) == 0) {
    // The push directions of the faces met, each once; opposite faces wedge the unit.
    int kept = 0;
    const float opposite = rdf(rdram, md::kOppositeLimit);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t slot = normals + 8 * static_cast<uint32_t>(kept);
      // Asked from the start position, where the unit stood before the contact. The result goes
      // into the next free slot, and a duplicate is simply overwritten by the following contact.
      call(rdram, ctx, kGridEntryPushDirection,
           {s16_word(s.x), s16_word(s.y), rd16(rdram, contacts + gk::kBytes * i + gk::kIndex), slot});
      const Vec2f n = read_vec2(rdram, slot);
      bool duplicate = false;
      for (int j = 0; j < kept; ++j) {
        const Vec2f e = read_vec2(rdram, normals + 8 * static_cast<uint32_t>(j));
        if (n.x == e.x && n.y == e.y) {
          duplicate = true;
          break;
        }
        // Directions (1, 0) and (-1, 0) sum to 0 on both axes: pushing out of one face would press
        // into the other.
        if (std::fabs(n.x + e.x) < opposite && std::fabs(n.y + e.y) < opposite) return set_v0(ctx, 1);
      }
      if (duplicate) continue;
      if (++kept == kMostNormals) return set_v0(ctx, 1);
    }
    Vec2f total = {0.0f, 0.0f};
    for (int j = 0; j < kept; ++j) {
      const Vec2f e = read_vec2(rdram, normals + 8 * static_cast<uint32_t>(j));
      total = {total.x + e.x, total.y + e.y};
    }
    write_vec2(rdram, sum, total);
    // One direction is used as it is. Two need rescaling: (1, 0) and (0, 1) sum to (1, 1), which
    // becomes about (0.71, 0.71).
    if (kept >= 2) normalize(rdram, ctx, sum);
    const Vec2f n = read_vec2(rdram, sum), back = read_vec2(rdram, way);
    // The way back is kept for a single face when it is long enough and does not lead into that
    // face. With n (1, 0) and a way of (-0.6, 0.8) the dot product is -0.6, so n replaces it.
    if (kept >= 2 || static_cast<double>(dist) <= rdd(rdram, md::kShortWayBack) || n.x * back.x + n.y * back.y < 0.0f) {
      write_vec2(rdram, way, n);
    }
  }

  // Cleared first, so that 0 tells the caller no contact gave a depth; point and side are then
  // left unwritten.
  wr32(rdram, owner_out, 0);
  float best = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = contacts + gk::kBytes * i;
    const float depth = [&] {
      call(rdram, ctx, kEntryPenetrationDepth, {body, entry, rd16(rdram, c + gk::kIndex), way}, {corner});
      return quorl::fpr_f32(ctx, 0);
    }();
    // Strict again: among equally deep contacts the first record provides owner, point and side.
    if (depth > best) {
      best = depth;
      wr32(rdram, owner_out, rd32(rdram, c + gk::kOwner));
      write_vec2(rdram, point_out, read_vec2(rdram, corner));
      wr16(rdram, side_out, rd16(rdram, c + gk::kSide));
    }
  }
  if (best != 0.0f) {
    // Depths are squared, so a best of 9 pushes by 3 plus the margin, which keeps the boxes from
    // still touching.
    const float k = std::sqrt(best) + rdf(rdram, md::kPushMargin);
    const Vec2f d = read_vec2(rdram, way), at = read_vec2(rdram, probe), pt = read_vec2(rdram, point_out);
    write_vec2(rdram, probe, {at.x + k * d.x, at.y + k * d.y});
    // The contact point gets the same shift as the probe, so it keeps its place relative to the
    // moved unit.
    write_vec2(rdram, point_out, {pt.x + k * d.x, pt.y + k * d.y});
  }
  set_v0(ctx, 0);
}

void contactsHitChainFront(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t contacts = arg(ctx, 0), count = arg(ctx, 1) & 0xFFFF;
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, hits_chain_front(rdram, ctx, contacts, count) ? 1 : 0);
}

void moveWithCollision(uint8_t* rdram, quorl_context* ctx) {
  Move move(rdram, ctx);
  set_v0(ctx, move.run());
}

// Has no ground check and no grid query, and integrates straight into the caller's position.
// Friction comes before throttle, as in the grid move, but the neutral speed factor is read from
// its own address.
void driveBody(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), position = arg(ctx, 3);
  const float throttle = farg(ctx, 1);
  const uint16_t heading = static_cast<uint16_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x20);
  motion_speed_friction(rdram, body, 0.0f);
  motion_accelerate(rdram, ctx, body, throttle, heading, md::kDriveSpeedFactor, frame(0x18));
  motion_integrate(rdram, ctx, body, position);
}

}  // namespace game::collision
