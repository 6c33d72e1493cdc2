// Fixes of the packages' resource blocks (F3DEX2 display lists of two-word commands): relocated
// vertex and texture-image addresses, the geometry-mode patch, environment colours; and the table
// of texture blocks loaded elsewhere.
#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/packages.h"
#include "game/units/contract.h"

namespace game::scene {

namespace {

constexpr uint32_t kEndDisplayList = 0xDF000000;  // G_ENDDL's first word
constexpr uint8_t kVertex = 0x01, kGeometryMode = 0xD9, kTextureImage = 0xFD;
constexpr uint32_t kSetEnvColour = 0xFB000000;  // G_SETENVCOLOR's first word
// Bounds the walk when a list has no end command within reach.
constexpr int kMaxColourCommands = 1000;

uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
uint8_t opcode(uint32_t w0) { return static_cast<uint8_t>(w0 >> 24); }

// Adds `delta` to the second word of the commands with the opcode, up to `count` commands or the
// end of the list.
void relocate(uint8_t* rdram, uint32_t list, int32_t count, uint32_t delta, uint8_t op) {
  // A zero or negative count changes nothing.
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t command = list + 8 * static_cast<uint32_t>(i);
    const uint32_t w0 = rd32(rdram, command);
    if (w0 == kEndDisplayList) return;
    // With the block's own address as delta, a stored offset becomes an address: 0x40 in a block
    // at 0x80200000 becomes 0x80200040. A second run would add the delta again, so a block must be
    // relocated only once.
    if (opcode(w0) == op) wr32(rdram, command + 4, rd32(rdram, command + 4) + delta);
  }
}

// The colour is three bytes in memory and alpha is always 0xFF: bytes 0x20, 0x40, 0x80 give
// 0x204080FF. Every matching command before the end of the list gets it.
void set_env_colour(uint8_t* rdram, uint32_t list, uint32_t colour) {
  const uint32_t rgba = static_cast<uint32_t>(rd8(rdram, colour)) << 24 |
                        static_cast<uint32_t>(rd8(rdram, colour + 1)) << 16 |
                        static_cast<uint32_t>(rd8(rdram, colour + 2)) << 8 | 0xFF;
  for (int i = 0; i < kMaxColourCommands; ++i) {
    const uint32_t command = list + 8 * static_cast<uint32_t>(i);
    const uint32_t w0 = rd32(rdram, command);
    if (w0 == kEndDisplayList) return;
    if (w0 == kSetEnvColour) wr32(rdram, command + 4, rgba);
  }
}

}  // namespace

// Resetting the count is enough: the pairs stay in memory, but the search reads only as many as
// the count says.
void clearExternalResources(uint8_t* rdram, quorl_context*) { wr32(rdram, external_resources::kCount, 0); }

void addExternalResource(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t count = rd32(rdram, external_resources::kCount);
  // A fifth pair would land on the count word: a full table keeps what it has.
  if (count >= static_cast<uint32_t>(external_resources::kCapacity)) return;
  const uint32_t pair = external_resources::kPairs + 8 * count;
  // The first word is the value a search returns and the second is the key it compares.
  wr32(rdram, pair, arg(ctx, quorl::r_a0));
  wr32(rdram, pair + 4, arg(ctx, quorl::r_a1));
  wr32(rdram, external_resources::kCount, count + 1);
}

uint32_t find_external_resource(const uint8_t* rdram, uint32_t key) {
  const int32_t count = rds32(rdram, external_resources::kCount);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t pair = external_resources::kPairs + 8 * static_cast<uint32_t>(i);
    // With duplicate keys the pair added first wins. A key that is not in the table gives 0.
    if (rd32(rdram, pair + 4) == key) return rd32(rdram, pair);
  }
  return 0;
}

void findExternalResource(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, find_external_resource(rdram, arg(ctx, quorl::r_a0)));
}

void setDisplayListEnvColour(uint8_t* rdram, quorl_context* ctx) {
  set_env_colour(rdram, arg(ctx, quorl::r_a0), arg(ctx, quorl::r_a1));
}

void setModelEnvColour(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t object = arg(ctx, quorl::r_a0);
  const uint32_t player = arg(ctx, quorl::r_a1);
  const uint32_t model = rd32(rdram, object + scene_object::kFirstModel);
  const uint32_t part = rd32(rdram, model + scene_model::kFirstPart);
  // Player colours are packed three bytes apart, so player 2's starts 6 bytes into the table.
  set_env_colour(rdram, rd32(rdram, part + scene_part::kState), kPlayerColours + 3 * player);
  // Only a model with exactly two parts goes on to have its second part's lists replaced.
  if (rd8(rdram, model + scene_model::kPartCount) != 2) return;
  Frame frame(rdram, ctx, 0x28);
  // Two words in the stack frame, whose addresses are passed to the call and which are read back
  // after it.
  const uint32_t first = frame(0x18), second = frame(0x1C);
  call(rdram, ctx, objects::kDisplayListsById,
       {rd32(rdram, kPlayerDefinitionNumbers + 4 * player), first, second});
  const uint32_t state = rd32(rdram, first);
  // A zero state list leaves both words of the second part as they were.
  if (state == 0) return;
  // The parts of a model lie one after another, so the second is kBytes past the first.
  const uint32_t other = part + scene_part::kBytes;
  wr32(rdram, other + scene_part::kState, state);
  wr32(rdram, other + scene_part::kTexture, rd32(rdram, second));
}

void patchGeometryMode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, quorl::r_a0);
  const int32_t count = static_cast<int32_t>(arg(ctx, quorl::r_a1));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t command = list + 8 * static_cast<uint32_t>(i);
    uint32_t w0 = rd32(rdram, command);
    // The end command stops the walk before anything is written, so it is never altered.
    if (w0 == kEndDisplayList) return;
    uint32_t w1 = rd32(rdram, command + 4);
    if (opcode(w0) == kGeometryMode) {
      // Fog and back-face culling on, front-face culling off; a clearing command clears at most
      // the back-face culling.
      if (w1 != 0) {
        // Loading 0x00000200 becomes 0x00010400.
        w1 = (w1 | 0x00010400) & 0xFFFFFDFF;
      } else {
        // The low 24 bits are the mask of modes to keep, so setting all of them except 0x400
        // leaves only back-face culling to be cleared: 0xD9000000 becomes 0xD9FFFBFF.
        w0 |= 0x00FFFBFF;
      }
    }
    // The patterns are compared with the words as already edited above, so they must be written in
    // that form. The loop goes on after a match, so a replacement can itself match a later
    // pattern.
    for (int k = 0; k < kGeometryPairs; ++k) {
      const uint32_t pattern = kGeometryPatterns + 8 * static_cast<uint32_t>(k);
      if (rd32(rdram, pattern) == w0 && rd32(rdram, pattern + 4) == w1) {
        const uint32_t replacement = kGeometryReplacements + 8 * static_cast<uint32_t>(k);
        w0 = rd32(rdram, replacement);
        w1 = rd32(rdram, replacement + 4);
      }
    }
    wr32(rdram, command, w0);
    wr32(rdram, command + 4, w1);
  }
}

void countTextureImages(uint8_t* rdram, quorl_context* ctx) {
  int32_t count = 0;
  // There is no command limit here, so the list must contain an end command.
  for (uint32_t command = arg(ctx, quorl::r_a0);; command += 8) {
    const uint32_t w0 = rd32(rdram, command);
    if (w0 == kEndDisplayList) break;
    if (opcode(w0) == kTextureImage) ++count;
  }
  // The result is one less than the number of image commands, but not below 0: three give 2, while
  // one or none gives 0.
  set_v0(ctx, static_cast<uint32_t>(count > 0 ? count - 1 : 0));
}

void relocateVertexCommands(uint8_t* rdram, quorl_context* ctx) {
  relocate(rdram, arg(ctx, quorl::r_a0), static_cast<int32_t>(arg(ctx, quorl::r_a1)), arg(ctx, quorl::r_a2), kVertex);
}

void relocateTextureImageCommands(uint8_t* rdram, quorl_context* ctx) {
  relocate(rdram, arg(ctx, quorl::r_a0), static_cast<int32_t>(arg(ctx, quorl::r_a1)), arg(ctx, quorl::r_a2),
           kTextureImage);
}

// Mesh blocks have their vertex addresses relocated, texture blocks their image addresses, and
// state blocks nothing. Texture and state blocks then go on to the geometry-mode patch. The stored
// addresses must still be offsets from the block's start.
void fix_resource_block(uint8_t* rdram, quorl_context* ctx, BlockKind kind, uint32_t block, int32_t size) {
  if (size < 8) return;
  // Size is in bytes and a command takes 8, so 20 bytes hold 2 whole commands and the rest is
  // ignored.
  const int32_t count = size / 8;
  if (kind == BlockKind::kMesh) {
    relocate(rdram, block, count, block, kVertex);
    return;
  }
  if (kind == BlockKind::kTexture) relocate(rdram, block, count, block, kTextureImage);
  Frame frame(rdram, ctx, 0x18);
  // The patch depends on this call's result: zero leaves the geometry modes as they came.
  if (call(rdram, ctx, units::kReturnOneLoader) != 0) {
    call(rdram, ctx, kPatchGeometryMode, {block, static_cast<uint32_t>(count)});
  }
}

}  // namespace game::scene
