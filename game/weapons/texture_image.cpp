// The animated texture image (process kind 9): seeding, moving and stamping the dots, the update
// that writes the image and the starts from a display list or a model.
#include "game/weapons/texture_image.h"

#include <algorithm>

#include "game/console_call.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace ti = texture_image;
namespace td = texture_dot;

constexpr uint32_t kAdvanceTextureDot = 0x800D942C;
constexpr uint32_t kStartTextureImageProcess = 0x800D9900;

constexpr uint32_t kImageBytes = 16;  // what the spawn asks of the pool (not read)
constexpr uint32_t kColumnMask = 63, kLifeMask = 7;
constexpr uint32_t kGEndDL = 0xDF000000, kGSetTImg = 0xFD;  // the first word, the opcode byte
// The console memory that an image may lie in: the read-write window.
constexpr uint64_t kWindowStart = 0x80000000, kWindowEnd = 0xA0000000;

// The neighbours of a stamp: the first four take the near glow, the others the far glow.
constexpr int32_t kNear[4] = {1, -1, 64, -64};
constexpr int32_t kFar[8] = {2, -2, 128, -128, 65, 63, -63, -65};

// A dot seeded with the constants `s`: five draws in the game's order.
void seed(uint8_t* rdram, quorl_context* ctx, uint32_t dot, const DotSeeding& s, uint32_t check) {
  const float x = static_cast<float>(rand_int(rdram, ctx) & kColumnMask);
  const float step = rdf(rdram, s.step_base) + rand_float(rdram, ctx, rdf(rdram, s.step_range));
  const float speed = rdf(rdram, s.speed_base) + rand_float(rdram, ctx, rdf(rdram, s.speed_range));
  const float life = static_cast<float>(rand_int(rdram, ctx) & kLifeMask) + rdf(rdram, s.life_base);
  const uint32_t extra = rem_u32(rand_int(rdram, ctx), rd32(rdram, kDotBrightnessRange), check);
  const int32_t sum = static_cast<int32_t>(rd32(rdram, kDotBaseBrightness) + extra);
  double unsigned_sum = static_cast<double>(sum);
  if (sum < 0) unsigned_sum += rdd(rdram, s.two_to_32);
  const float brightness = static_cast<float>(unsigned_sum);
  wrf(rdram, dot + td::kX, x);
  wrf(rdram, dot + td::kY, rdf(rdram, s.start_row));
  wrf(rdram, dot + td::kStepX, step);
  wrf(rdram, dot + td::kStepY, -speed);
  wrf(rdram, dot + td::kBrightness, brightness);
  wrf(rdram, dot + td::kFade, -(brightness / (life / speed)));
}

// Adds to the byte at `index` of the field, saturating at 255. The game's stamps near the edge
// reached outside the field, onto its stack; those are skipped, which leaves every byte of the
// field as the game made it.
void add(uint8_t* rdram, uint32_t field, int32_t index, int32_t amount) {
  if (index < 0 || index >= static_cast<int32_t>(ti::kBytes)) return;
  const uint32_t at = field + static_cast<uint32_t>(index);
  const int32_t sum = rd8(rdram, at) + amount;
  wr8(rdram, at, static_cast<uint8_t>(sum >= 256 ? 255 : sum));
}

// Starts the process on the image of the list's first G_SETTIMG, if it has one.
void start_on_list(uint8_t* rdram, quorl_context* ctx, uint32_t list) {
  for (uint32_t c = list; rd32(rdram, c) != kGEndDL; c += 8) {
    if (rd8(rdram, c) != kGSetTImg) continue;
    call(rdram, ctx, kStartTextureImageProcess, {rd32(rdram, c + 4)});
    return;
  }
}

}  // namespace

void seedTextureDot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dot = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x30);
  seed(rdram, ctx, dot, kSpareSeeding, kSpareSeedingCheck);
}

void advanceTextureDot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dot = arg(ctx, 0), field = arg(ctx, 1);
  const float brightness = rdf(rdram, dot + td::kBrightness) + rdf(rdram, dot + td::kFade);
  wrf(rdram, dot + td::kBrightness, brightness);
  if (brightness < 0.0f) {
    Frame frame(rdram, ctx, 0x30);
    return seed(rdram, ctx, dot, kRebirthSeeding, kRebirthSeedingCheck);
  }
  float x = rdf(rdram, dot + td::kX) + rdf(rdram, dot + td::kStepX);
  if (x < 0.0f) x += rdf(rdram, kDotWrapAdd);
  const float wrap_at = rdf(rdram, kDotWrapAt);
  if (x >= wrap_at) x -= wrap_at;
  const float y = rdf(rdram, dot + td::kY) + rdf(rdram, dot + td::kStepY);
  wrf(rdram, dot + td::kX, x);
  wrf(rdram, dot + td::kY, y);

  const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(quorl::trunc_w_s(x)) +
                                         ti::kColumns * static_cast<uint32_t>(quorl::trunc_w_s(y)));
  if (c >= 0 && c < static_cast<int32_t>(ti::kBytes)) {
    const uint32_t at = field + static_cast<uint32_t>(c);
    const int32_t centre = quorl::trunc_w_s(static_cast<float>(rd8(rdram, at)) + brightness);
    wr8(rdram, at, static_cast<uint8_t>(centre >= 256 ? 255 : centre));
  }
  const float glow1 = rdf(rdram, kDotGlow1);
  const int32_t near = quorl::trunc_w_s((brightness * glow1) / rdf(rdram, kDotGlow2));
  for (int32_t d : kNear) add(rdram, field, static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(d)), near);
  const int32_t far = quorl::trunc_w_s(brightness / glow1);
  for (int32_t d : kFar) add(rdram, field, static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(d)), far);
}

void textureImageUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18 + ti::kBytes + 8);
  const uint32_t field = frame(0x18);
  call(rdram, ctx, audio::kBlockZero, {field, ti::kBytes});
  quorl_func* advance = get_function(kAdvanceTextureDot);
  // The count word is cartridge data; dots past the table would overwrite the words behind it.
  for (int32_t i = 0; i < std::min(rds32(rdram, kDotsAnimated), kTextureDotCount); ++i) {
    call(rdram, ctx, advance, {kTextureDots + td::kBytes * static_cast<uint32_t>(i), field});
  }
  const uint32_t image = rd32(rdram, r + ti::kImage);
  if ((image & 3) == 0) {
    for (uint32_t k = 0; k < ti::kBytes; k += 4) wr32(rdram, image + k, rd32(rdram, field + k));
  } else {
    for (uint32_t k = 0; k < ti::kBytes; ++k) wr8(rdram, image + k, rd8(rdram, field + k));
  }
}

void startTextureImageProcess(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t image = arg(ctx, 0);
  if (image < kWindowStart || uint64_t{image} + ti::kBytes > kWindowEnd) return;
  Frame frame(rdram, ctx, 0x30);
  const uint32_t r = spawn(rdram, ctx, kTextureImageKind, kImageBytes);
  if (r == 0) return;
  wr32(rdram, r + ti::kImage, image);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kTextureDotCount); ++i) {
    seed(rdram, ctx, kTextureDots + td::kBytes * i, kFirstSeeding, kFirstSeedingCheck);
  }
}

void startTextureImageFromDisplayList(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  start_on_list(rdram, ctx, list);
}

void startTextureImageProcesses(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t model = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  // The model's ModelPartList, its first ModelPart and that part's display list.
  start_on_list(rdram, ctx, rd32(rdram, rd32(rdram, rd32(rdram, model))));
}

}  // namespace game::weapons
