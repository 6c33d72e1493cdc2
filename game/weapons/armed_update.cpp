// Armed objects (kind 16) through the frames: the update, which removes reclaimed, orphaned or
// destroyed guns, searches for and tracks a target unit, turns within the type's rate and limit,
// lets pop-up guns rise and sink and fires; the owner-coloured draw, raised, half-sunk or sunk;
// and the deploying guns of kind 41, which hold their spot for 33 frames, grow out of the ground,
// blend their texture in and then become the gun.
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/armed_objects.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "runtime/float_convert.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace ao = armed_object;
namespace at = armed_type;
namespace ad = armed_data;
namespace dp = deploying_object;
namespace ur = units::unit_record;

constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kNoEntry = collision::grid::kNoEntry;
constexpr uint32_t kSetupKind = frontend::match_setup::kMatchKind;
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kUnitKind = 4;
constexpr uint32_t kRangeType = 1;  // its ranges are a third
constexpr uint32_t kInstantType = 1;  // deployed at once, without kind 41
constexpr uint32_t kGunFlags = 0x1000;
constexpr uint32_t kDestroyCue = 8, kRiseCue = 23;
// About 30 degrees, as 0x1556 of 0x10000 angle units is just over a twelfth of a turn.
constexpr uint16_t kSpinOffset = 0x1556;
// Distances 0 to 0x1FF leave these bits clear, so a gun may fire while up to about 2.8 degrees off
// its aim; 0x200 is already too far.
constexpr uint32_t kAimedWithin = 0xFE00;  // angleDistance16 bits that must be 0 to fire
constexpr uint32_t kGSetEnvColor = 0xFB000000;
// The low byte is left 0 so that deploy_commands can or the alpha into it.
constexpr uint32_t kDeployGrey = 0x40404000;
constexpr uint32_t kDeployCombine[2] = {0xFC167E04, 0x5FFEFDFE};

uint32_t sword(int32_t v) { return static_cast<uint32_t>(v); }

// range = trunc(float(d d) k), d = drawDistance with the 32-bit product; a third for type 1.
int32_t target_range(const uint8_t* rdram, uint32_t type, uint32_t factor) {
  const int32_t d = rds32(rdram, kDrawDistance);
  // Multiplied as unsigned so that a large draw distance wraps to 32 bits instead of overflowing a
  // signed product.
  const int32_t square = static_cast<int32_t>(sword(d) * sword(d));
  const int32_t range = quorl::trunc_w_s(static_cast<float>(square) * rdf(rdram, factor));
  // The value is compared with squared distances, so a third of it shortens the reach to about
  // 0.58 of the full one, not to a third.
  return type == kRangeType ? range / 3 : range;
}

// The upper models of a type: one, or the two of +0x20 and +0x24.
template <typename Queue>
void each_model(const uint8_t* rdram, uint32_t t, bool upper, Queue queue) {
  queue(rds32(rdram, t + at::kBaseModel));
  if (!upper) return;
  const int32_t u = rds32(rdram, t + at::kUpperModel);
  // The number 0x107 is a marker and is not queued as a model itself; it sends the caller to the
  // pair in kUpperModels.
  if (u != at::kTwoUpperModels) return queue(u);
  queue(rds32(rdram, t + at::kUpperModels));
  queue(rds32(rdram, t + at::kUpperModels + 4));
}

// The view mask of a point in the zone with the type's half size as radius.
uint32_t view_mask(uint8_t* rdram, quorl_context* ctx, uint32_t t, float x, float y, uint32_t zone) {
  // The two leading floats travel in f12 and f14, so the first two integer slots of the call are
  // filled with 0 and the radius goes as raw bits in the third.
  quorl::set_fpr_f32(ctx, 12, x);
  quorl::set_fpr_f32(ctx, 14, y);
  const float radius = static_cast<float>(rds32(rdram, t + at::kHalfSize));
  return call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(radius), zone}) & 0xFF;
}

// The update of one gun, with the pose and the aim kept for the call.
class Update {
 public:
  // The object lives for one update; whatever must last until the next frame is written to the
  // record. Type and owner factor are read once here, so turning and firing in one update use the
  // same factor.
  Update(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t verdict, const Frame& frame)
      : rdram_(rdram), ctx_(ctx), r_(r), verdict_(verdict), t_(armed::type_of(rdram, r)),
        factor_(armed::owner_factor(rdram, r)), world_(frame(0x38)), heading_at_(frame(0x44)),
        zone_at_(frame(0x48)), distance_(frame(0x4C)) {}

  void run() {
    const uint32_t host = rd32(rdram_, r_ + ao::kHost);
    // Tested before the pose, because a carried gun's pose depends on its host and a host with
    // serial 0 is gone. These guns end without cue or burst.
    if (state() == ao::kRemoved || (host != 0 && rd32(rdram_, host + process_record::kSerial) == 0)) return end();
    armed::pose(rdram_, ctx_, r_, world_, heading_at_, zone_at_);
    heading_ = rd16(rdram_, heading_at_);
    zone_ = rd8(rdram_, zone_at_);
    // Destruction is handled before the set-up test below, so a gun without hit points ends in the
    // still set-up too. With kDying already set it ends without a second cue and burst.
    if (rds32(rdram_, r_ + ao::kHitPoints) < 1) {
      if ((rd8(rdram_, r_ + ao::kFlags) & ao::kDying) == 0) destroyed();
      return end();
    }
    if (rd32(rdram_, kSetupKind) == kStillSetupKind) return;
    const uint8_t countdown = rd8(rdram_, r_ + ao::kSightCountdown);
    // Stops at 0; taking 1 from 0 would wrap the byte to 255 and put the next sight test off by
    // 255 frames.
    if (countdown != 0) wr8(rdram_, r_ + ao::kSightCountdown, static_cast<uint8_t>(countdown - 1));
    // The order matters: target() sets the wanted heading and aim_, turn() moves heading_ towards
    // it, and fire() compares the two after the turn. presence() runs before fire(), so a gun that
    // gets fully up may fire in the same update and one that starts to sink may not.
    target();
    if (aim_) turn();
    presence();
    fire();
  }

 private:
  uint8_t state() const { return rd8(rdram_, r_ + ao::kTargeting); }
  void set_state(uint8_t s) { wr8(rdram_, r_ + ao::kTargeting, s); }
  uint32_t target_word() const { return rd32(rdram_, r_ + ao::kTarget); }
  // Needs a unit with a process record. The serial is compared with the one stored at the choice,
  // which shows whether the unit still belongs to the same process.
  static uint32_t serial_of(const uint8_t* rdram, uint32_t unit) {
    return rd32(rdram, rd32(rdram, unit + ur::kProcess) + process_record::kSerial);
  }

  void end() {
    // Does nothing for a pop-up gun that is down, since sinking has already set its entry to
    // 0xFFFF.
    armed::release_entry(rdram_, ctx_, rd16(rdram_, r_ + ao::kEntry));
    wr32(rdram_, verdict_, 1);
  }

  // Cue 8 and the burst in the owner's colour at the pose.
  void destroyed() {
    call(rdram_, ctx_, kPlaySoundAt, {kDestroyCue, rd32(rdram_, world_), rd32(rdram_, world_ + 4), kOne}, {zone_});
    uint32_t rgb[3];
    armed::owner_colour(rdram_, r_, rgb);
    call(rdram_, ctx_, kParticleBurst, {armed::model(rdram_, rds32(rdram_, t_ + at::kBaseModel)), world_, heading_, zone_},
         {0, 0, rgb[0], rgb[1], rgb[2]});
  }

  // The nearest hostile unit within the range of the factor, the best starting at `start`.
  uint32_t search(uint32_t factor, uint32_t start) {
    uint32_t team = 0;
    const bool exclude = armed::owner_team(rdram_, r_, &team);
    const float limit = static_cast<float>(target_range(rdram_, rd8(rdram_, r_ + ao::kType), factor));
    return armed::nearest_unit(rdram_, ctx_, rdf(rdram_, world_), rdf(rdram_, world_ + 4), zone_, exclude, team,
                               rdf(rdram_, start), limit, 0);
  }

  // Both results hold for this update only, so a tracking gun has to call this again every frame
  // to go on turning and firing.
  void aim_at(uint32_t unit) {
    wanted_ = call(rdram_, ctx_, armed::kHeadingBetweenPoints, {world_, unit + ur::kAimPoint}) & 0xFFFF;
    aim_ = true;
  }

  void take(uint32_t unit) {
    wr32(rdram_, r_ + ao::kTarget, unit);
    wr32(rdram_, r_ + ao::kTargetSerial, serial_of(rdram_, unit));
  }

  void target() {
    switch (state()) {
      case ao::kSearching: {
        // A search runs on one chance in sixteen per update, which keeps the walk through the unit
        // list rare.
        if ((rand_int(rdram_, ctx_) & 15) != 0) return;
        const uint32_t u = search(ad::kSearchFactor, ad::kSearchStart);
        if (u == 0) return wr32(rdram_, r_ + ao::kTarget, 0);
        wr32(rdram_, r_ + ao::kTarget, u);
        set_state(ao::kTracking);
        // A countdown of 0 makes the line of sight due for a test at once, so the result for an
        // earlier target is not carried over to this one.
        wr8(rdram_, r_ + ao::kSightCountdown, 0);
        wr32(rdram_, r_ + ao::kTargetSerial, serial_of(rdram_, u));
        // Returns without aiming: turning starts with the next update. The new state already
        // counts in presence(), so a gun that is down may begin to rise in this one.
        return;
      }
      case ao::kTracking: {
        // Fifteen times in sixteen the held target is merely checked; the sixteenth time the whole
        // search runs again, so that a nearer unit can take over.
        if ((rand_int(rdram_, ctx_) & 15) != 0) {
          const uint32_t u = target_word();
          // Both tests are needed: the flag catches a dead unit, the serial a unit word that now
          // leads to another process.
          if ((rd32(rdram_, u + ur::kFlags) & ur::kAlive) == 0 ||
              serial_of(rdram_, u) != rd32(rdram_, r_ + ao::kTargetSerial)) {
            // The target word keeps the old unit, but aim_ stays false, so the gun neither turns
            // nor fires at it.
            return set_state(ao::kSearching);
          }
          return aim_at(u);
        }
        const uint32_t u = search(ad::kResearchFactor, ad::kResearchStart);
        if (u == 0) {
          set_state(ao::kSearching);
          return wr32(rdram_, r_ + ao::kTarget, 0);
        }
        // Finding the same unit again leaves the countdown running; resetting it here would bring
        // the sight test forward for no new target.
        if (u != target_word()) wr8(rdram_, r_ + ao::kSightCountdown, 0);
        take(u);
        return aim_at(u);
      }
      case ao::kSpinning:
        // Taken from the present heading in each update, so the goal keeps moving ahead and the
        // gun goes on turning in the rising direction until kSpinEnd has passed.
        wanted_ = (heading_ + kSpinOffset) & 0xFFFF;
        aim_ = true;
        // The state changes before turn() reads it, so this last update turns at the single rate.
        // Frame kSpinEnd itself still spins at the triple one.
        if (rds32(rdram_, r_ + ao::kSpinEnd) < frame_counter(rdram_)) set_state(ao::kSearching);
        return;
      default:
        return;
    }
  }

  // Moves the stored heading and the world heading by the same amount. For a carried gun the first
  // is relative to its host, so neither can replace the other; changing both saves a second pose
  // call. Sums wrap at 16 bits: 0xFFF0 + 0x20 gives 0x0010.
  void add_heading(uint32_t n, bool up) {
    const uint32_t own = rd16(rdram_, r_ + ao::kHeading);
    wr16(rdram_, r_ + ao::kHeading, static_cast<uint16_t>(up ? own + n : own - n));
    heading_ = (up ? heading_ + n : heading_ - n) & 0xFFFF;
  }

  void turn() {
    const float rate = static_cast<float>(static_cast<int32_t>(rd16(rdram_, t_ + at::kTurnRate)));
    // A larger owner factor turns the gun faster, just as it shortens the firing interval in
    // fire().
    uint32_t step = trunc_unsigned(rate * frame_time_scale(rdram_) * factor_, rdf(rdram_, ad::kTurnSplit)) & 0xFFFF;
    if (state() == ao::kSpinning) step = (3 * step) & 0xFFFF;
    // The way to the goal in both directions, modulo a full turn; the shorter is taken. From
    // 0xFF00 to 0x0100 it is 0x200 up against 0xFE00 down, so a step of 0x80 leads to 0xFF80. An
    // exact half turn goes down.
    const uint32_t up = (wanted_ - heading_) & 0xFFFF, down = (heading_ - wanted_) & 0xFFFF;
    if (up < down) {
      // The smaller of step and remaining way, so the gun stops on the goal instead of swinging
      // past it.
      add_heading(step < up ? step : up, true);
    } else {
      add_heading(step < down ? step : down, false);
    }
    const uint32_t limit = rd16(rdram_, t_ + at::kTurnLimit);
    if (limit == 0) return;
    // Measured between the stored heading and the base angle, not the world heading, so the limit
    // of a carried gun turns with its host. The call returns the side and writes the distance to
    // distance_.
    const int32_t side = static_cast<int32_t>(call(rdram_, ctx_, armed::kAngleDelta16,
                                                   {rd16(rdram_, r_ + ao::kBaseAngle), rd16(rdram_, r_ + ao::kHeading), distance_}));
    const uint32_t distance = rd16(rdram_, distance_);
    // Only the excess is taken back: with a limit of 0x2000 and a distance of 0x2100 the gun
    // returns by 0x100. This holds for a spinning gun as well. A target well outside the limit
    // then fails the aim test in fire().
    if (distance > limit) add_heading(distance - limit, side != 1);
  }

  float rise_step() const {
    return static_cast<float>(rds32(rdram_, t_ + at::kRiseSpeed)) * frame_time_scale(rdram_);
  }

  void presence() {
    const uint8_t s = state();
    // kAlwaysUp falls to the default, so guns that stand up for good go through none of these
    // steps.
    switch (rd8(rdram_, r_ + ao::kPresence)) {
      case ao::kUp:
        if (rd8(rdram_, r_ + ao::kShotsLeft) == 0 || s == ao::kSearching || s == ao::kSpinning) {
          wr8(rdram_, r_ + ao::kPresence, ao::kSinking);
          // The stamp marks the start of sinking, so the down time tested in kDown includes the
          // time spent going down.
          wr32(rdram_, r_ + ao::kSinkStart, sword(frame_counter(rdram_)));
        }
        return;
      case ao::kDown:
        // A spinning gun may rise without waiting; otherwise it needs a target and more than
        // kDownTime frames since it began to sink.
        if (s == ao::kSpinning ||
            (s != ao::kSearching && rds32(rdram_, t_ + at::kDownTime) < frames_since(rdram_, r_ + ao::kSinkStart))) {
          rise();
        }
        return;
      case ao::kSinking: {
        // Kept signed and tested before the store: level 4 less a step of 8 gives -4, which as a
        // byte would be 252, nearly up again.
        const int32_t n = quorl::trunc_w_s(static_cast<float>(rd8(rdram_, r_ + ao::kRaise)) - rise_step());
        if (n >= 1) return wr8(rdram_, r_ + ao::kRaise, static_cast<uint8_t>(n));
        wr8(rdram_, r_ + ao::kRaise, 0);
        wr8(rdram_, r_ + ao::kPresence, ao::kDown);
        // The box stays in the grid until the gun is fully down. The entry is then cleared so that
        // end() cannot release it a second time.
        armed::release_entry(rdram_, ctx_, rd16(rdram_, r_ + ao::kEntry));
        wr16(rdram_, r_ + ao::kEntry, kNoEntry);
        return;
      }
      case ao::kRising: {
        const int32_t n = quorl::trunc_w_s(static_cast<float>(rd8(rdram_, r_ + ao::kRaise)) + rise_step());
        // Compared before the cast for the same reason as in sinking: 250 plus 8 is 258, which
        // would wrap to 2.
        if (n < ao::kFullyUp) return wr8(rdram_, r_ + ao::kRaise, static_cast<uint8_t>(n));
        wr8(rdram_, r_ + ao::kRaise, ao::kFullyUp);
        wr8(rdram_, r_ + ao::kPresence, ao::kUp);
        const uint32_t draw = rand_int(rdram_, ctx_);
        // Adding 255 in a byte takes 1 off, so the gun gets kPopUp - 1 to kPopUp + 2 shots. With
        // kPopUp 4 and a draw of 0 the sum 259 is stored as 3.
        wr8(rdram_, r_ + ao::kShotsLeft, static_cast<uint8_t>(rd32(rdram_, t_ + at::kPopUp) + (draw & 3) + 255));
        return;
      }
      default:
        return;
    }
  }

  // A down gun rises on one chance in eight when its spot is free.
  void rise() {
    // The chance is drawn first, so most updates skip the spot test. A blocked gun stays down and
    // tries again later.
    if ((rand_int(rdram_, ctx_) & 7) != 0) return;
    const uint32_t type = rd8(rdram_, r_ + ao::kType), base = rd16(rdram_, r_ + ao::kBaseAngle);
    const uint32_t position = r_ + ao::kPosition;
    if (call(rdram_, ctx_, kIsArmedObjectSpotFree, {type, position, base, zone_}) != 1) return;
    call(rdram_, ctx_, kPlaySoundAt, {kRiseCue, rd32(rdram_, world_), rd32(rdram_, world_ + 4), kOne}, {zone_});
    wr8(rdram_, r_ + ao::kPresence, ao::kRising);
    // Registered at the start of the rise, at the rest heading that the spot test used, so the gun
    // holds its place while it is still coming up.
    const uint32_t entry = armed::register_box(rdram_, ctx_, r_, type, rdf(rdram_, position), rdf(rdram_, position + 4),
                                               rdf(rdram_, position + 8), base, kGunFlags, zone_, ad::kRiseBottom,
                                               ad::kRiseTopFloor);
    wr16(rdram_, r_ + ao::kEntry, static_cast<uint16_t>(entry));
  }

  void fire() {
    const uint8_t p = rd8(rdram_, r_ + ao::kPresence);
    // Sinking, rising and sunk guns hold their fire.
    if ((p != ao::kAlwaysUp && p != ao::kUp) || !aim_) return;
    if ((call(rdram_, ctx_, armed::kAngleDistance16, {wanted_, heading_}) & kAimedWithin) != 0) return;
    // aim_ alone is no proof of a target, as spinning sets it too.
    if (target_word() == 0) return;
    const int32_t interval =
        quorl::trunc_w_s(static_cast<float>(rds32(rdram_, t_ + at::kFireInterval)) / factor_);
    // The interval must be exceeded: 30 frames at a factor of 1.5 give 20, so the next shot is
    // allowed 21 frames after the last.
    if (interval >= frames_since(rdram_, r_ + ao::kLastShot)) return;
    // The update itself neither stamps kLastShot nor lowers kShotsLeft, so while kLastShot keeps
    // its value this call is made again in the next frame. The heading passed is the one after the
    // turn.
    call(rdram_, ctx_, kFireProjectile37, {r_, world_, heading_, zone_});
  }

  uint8_t* rdram_;
  quorl_context* ctx_;
  uint32_t r_, verdict_, t_;
  float factor_;
  uint32_t world_, heading_at_, zone_at_, distance_;
  uint32_t heading_ = 0, zone_ = 0, wanted_ = 0;
  bool aim_ = false;
};

// The two display-list commands of a deploying gun: its environment colour and the combine.
void deploy_commands(uint8_t* rdram, uint32_t at, uint32_t alpha) {
  wr32(rdram, at, kGSetEnvColor);
  wr32(rdram, at + 4, kDeployGrey | alpha);
  wr32(rdram, at + 8, kDeployCombine[0]);
  wr32(rdram, at + 12, kDeployCombine[1]);
}

}  // namespace

// ---- kind 16 ------------------------------------------------------------------------------------

void armedObjectTargetRange(uint8_t* rdram, quorl_context* ctx) {
  // A squared range like those of the searches, but with a factor of its own.
  set_v0(ctx, sword(target_range(rdram, rd8(rdram, arg(ctx, 0) + ao::kType), ad::kRangeFactor)));
}

void armedObjectUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  // The pose and the turn's distance lie above the nine outgoing words of gridRegister.
  Frame frame(rdram, ctx, 0x58);
  Update(rdram, ctx, r, verdict, frame).run();
}

void armedObjectDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const uint32_t host = rd32(rdram, r + ao::kHost);
  // Nothing is drawn here for a gun whose host is gone or is a unit.
  if (host != 0 && (rd32(rdram, host + process_record::kSerial) == 0 ||
                    rd32(rdram, host + process_record::kKind) == kUnitKind)) {
    return;
  }
  Frame frame(rdram, ctx, 0x98);
  // The stack words of the eight-argument calls reach up to 0x1F, so the matrix starts at 0x20;
  // its 68 bytes end before the command at 0x68.
  const uint32_t m = frame(0x20), command = frame(0x68), world = frame(0x70), heading_at = frame(0x7C);
  const uint32_t zone_at = frame(0x80);
  armed::pose(rdram, ctx, r, world, heading_at, zone_at);
  const uint32_t zone = rd8(rdram, zone_at), t = armed::type_of(rdram, r);
  const float x = rdf(rdram, world), y = rdf(rdram, world + 4), height = rdf(rdram, world + 8);
  const uint32_t mask = view_mask(rdram, ctx, t, x, y, zone);
  if (mask == 0) return;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, world});
  uint32_t rgb[3];
  armed::owner_colour(rdram, r, rgb);
  wr32(rdram, command, kGSetEnvColor);
  wr32(rdram, command + 4, rgb[0] << 24 | rgb[1] << 16 | rgb[2] << 8 | 0xFF);
  copy_words(rdram, m, ad::kMatrixTemplate, kMatrixBytes);

  // The raise level sets height, heading and the models shown. At 255 the pose is used as it is;
  // at 0 the gun lies one type height lower, at its rest heading, and just its base model is
  // queued.
  const uint32_t level = rd8(rdram, r + ao::kRaise), base = rd16(rdram, r + ao::kBaseAngle);
  const float type_height = rdf(rdram, t + at::kHeight);
  float at_height = height;
  uint32_t heading = rd16(rdram, heading_at);
  if (level == 0) {
    at_height = height - type_height;
    heading = base;
  } else if (level != ao::kFullyUp) {
    const float k = static_cast<float>(static_cast<int32_t>(level)) / rdf(rdram, ad::kHalfSunkDivisor);
    // Lowers the gun by the part not yet raised: with k at 0.5 and a type height of 40 it stands
    // 20 below its place.
    at_height = height + type_height * k - type_height;
    const uint32_t own = rd16(rdram, r + ao::kHeading);
    const uint32_t up = (own - base) & 0xFFFF, down = (base - own) & 0xFFFF;
    // Swings from the rest heading to the gun's own by the shorter way, in step with the level.
    // Base 0x1000, own 0x1400 and level 51 give 51 * 1024 / 255 = 204, so 0x10CC. A result outside
    // 16 bits is cut by the mask in the call below.
    heading = up < down ? base + level * up / 255 : base - level * down / 255;
  }
  call(rdram, ctx, kSetMatrixYawAndTranslation, {m, float_bits(x), float_bits(at_height), float_bits(y)},
       {heading & 0xFFFF});
  each_model(rdram, t, level != 0, [&](int32_t n) {
    call(rdram, ctx, scene::kQueueModelPartsForViews, {armed::model(rdram, n), lights, m, 0}, {0, mask, command, 1});
  });
}

// ---- kind 41 ------------------------------------------------------------------------------------

void spawnProjectile41(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t type = arg(ctx, 0) & 0xFF, position = arg(ctx, 1), heading = arg(ctx, 2) & 0xFFFF;
  const uint32_t zone = arg(ctx, 3) & 0xFF, owner = stack_arg(rdram, ctx, 0) & 0xFF;
  Frame frame(rdram, ctx, 0x48);
  // Tested ahead of both paths, so a blocked spot returns 0 before any process is made.
  if (call(rdram, ctx, kIsArmedObjectSpotFree, {type, position, heading, zone}) == 0) return set_v0(ctx, 0);
  if (type == kInstantType) {
    return set_v0(ctx, call(rdram, ctx, kSpawnArmedObject16, {type, position, heading, 0}, {zone, owner, 0}));
  }
  const uint32_t r = spawn(rdram, ctx, kDeployingObjectKind, dp::kBytes);
  if (r == 0) return set_v0(ctx, 0);
  // The process must exist first, because the box is registered with it as owner; when the spawn
  // fails, no box is left behind.
  const uint32_t entry = armed::register_box(rdram, ctx, r, type, rdf(rdram, position), rdf(rdram, position + 4),
                                             rdf(rdram, position + 8), heading, kGunFlags, zone, ad::kDeployBottom,
                                             ad::kDeployTopFloor);
  wr16(rdram, r + dp::kEntry, static_cast<uint16_t>(entry));
  copy_vec3(rdram, r + dp::kPosition, position);
  wr8(rdram, r + dp::kType, static_cast<uint8_t>(type));
  wr8(rdram, r + dp::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + dp::kSpawnFrame, rd32(rdram, kFrameCounter));
  wr16(rdram, r + dp::kHeading, static_cast<uint16_t>(heading));
  wr8(rdram, r + dp::kOwner, static_cast<uint8_t>(owner));
  set_v0(ctx, 1);
}

void projectile41Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  if (frames_since(rdram, r + dp::kSpawnFrame) <= dp::kDeployFrames) return;
  Frame frame(rdram, ctx, 0x28);
  // The waiting box goes before the gun is set up on the same spot, so that it does not still
  // occupy the place.
  armed::release_entry(rdram, ctx, rd16(rdram, r + dp::kEntry));
  // The position is passed as an address inside this record, so the record must stay valid through
  // the call; the verdict is written afterwards.
  call(rdram, ctx, kSpawnArmedObject16,
       {rd8(rdram, r + dp::kType), r + dp::kPosition, rd16(rdram, r + dp::kHeading), 0},
       {rd8(rdram, r + dp::kZone), rd8(rdram, r + dp::kOwner), 0});
  wr32(rdram, verdict, 1);
}

void projectile41Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x90);
  const uint32_t m = frame(0x20), commands = frame(0x68);
  const uint32_t t = at::kTable + at::kBytes * rd8(rdram, r + dp::kType), zone = rd8(rdram, r + dp::kZone);
  const uint32_t position = r + dp::kPosition;
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4);
  const uint32_t mask = view_mask(rdram, ctx, t, x, y, zone);
  if (mask == 0) return;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, position});
  copy_words(rdram, m, ad::kMatrixTemplate, kMatrixBytes);
  const int32_t now = frame_counter(rdram), spawned = rds32(rdram, r + dp::kSpawnFrame);
  const uint32_t heading = rd16(rdram, r + dp::kHeading);
  // Position words are passed on as raw float bits, with the height as the middle coordinate.
  const auto place = [&] {
    call(rdram, ctx, kSetMatrixYawAndTranslation,
         {m, rd32(rdram, position), rd32(rdram, position + 8), rd32(rdram, position + 4)}, {heading});
  };
  // Ages 0 to 16 grow, with alpha 0. The height scale is the age over the divisor, so it starts at
  // 0, while the two ground axes keep a fixed width. The scale is applied to the matrix that
  // place() has filled, so it has to follow it.
  if (frames_since(rdram, r + dp::kSpawnFrame) <= dp::kGrowFrames) {
    const float grown = (static_cast<float>(now) - static_cast<float>(spawned)) / rdf(rdram, ad::kGrowDivisor);
    deploy_commands(rdram, commands, 0);
    place();
    const uint32_t width = rd32(rdram, ad::kGrowWidth);
    call(rdram, ctx, kScaleMatrix, {m, width, float_bits(grown), width});
  } else {
    // Counts from the end of growth: 1 at age 17 and 16 at age 32, the last age at which
    // projectile41Update leaves the process waiting.
    const float since = static_cast<float>(now) - static_cast<float>(static_cast<int32_t>(sword(spawned) + dp::kGrowFrames));
    const float blend = since / rdf(rdram, ad::kBlendDivisor) * rdf(rdram, ad::kBlendFactor);
    // Just the low byte is kept, so the blend has to stay below 256 or the alpha would start again
    // from 0.
    deploy_commands(rdram, commands, trunc_unsigned(blend, rdf(rdram, ad::kBlendSplit)) & 0xFF);
    place();
  }
  // The upper models are shown from the first frame, unlike those of a sunken pop-up gun.
  each_model(rdram, t, true, [&](int32_t n) {
    call(rdram, ctx, scene::kQueueModelPartsForViews, {armed::model(rdram, n), lights, m, 0}, {0, mask, commands, 2});
  });
}

}  // namespace game::weapons
