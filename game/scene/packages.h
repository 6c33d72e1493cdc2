#pragma once
// The game arena and the relocatable packages: the bump allocator over its two words; the package
// directory with its three resource-block lists and their builders; the display-list fixes of
// loaded resource blocks (vertex and texture-image relocation, geometry-mode patch, environment
// colours); the external-resource table. Records and addresses are in game/scene/contract.h.
//
// Every function taking (rdram, ctx) is a translated game function at its console address; the
// others are the steps that the package loaders share.
#include <cstdint>
#include <string>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::scene {

// ---- the game arena ----------------------------------------------------------------------------
void gameArenaReset(uint8_t* rdram, quorl_context* ctx);  // none -> none
void gameArenaAlloc(uint8_t* rdram, quorl_context* ctx);  // a0 size -> block or 0
void gameArenaPeek(uint8_t* rdram, quorl_context* ctx);   // a0 size -> next free address or 0

// ---- external resources and display-list fixes ------------------------------------------------
void clearExternalResources(uint8_t* rdram, quorl_context* ctx);        // none -> none
void addExternalResource(uint8_t* rdram, quorl_context* ctx);           // a0 value, a1 key -> none
void findExternalResource(uint8_t* rdram, quorl_context* ctx);          // a0 key -> value or 0
void setDisplayListEnvColour(uint8_t* rdram, quorl_context* ctx);       // a0 list, a1 r, g, b bytes
void setModelEnvColour(uint8_t* rdram, quorl_context* ctx);             // a0 SceneObject, a1 player
void patchGeometryMode(uint8_t* rdram, quorl_context* ctx);             // a0 list, a1 command count
void countTextureImages(uint8_t* rdram, quorl_context* ctx);            // a0 list -> count
void relocateVertexCommands(uint8_t* rdram, quorl_context* ctx);        // a0 list, a1 count, a2 delta
void relocateTextureImageCommands(uint8_t* rdram, quorl_context* ctx);  // a0 list, a1 count, a2 delta

// ---- the directory: a0 is the PackageDirectory ------------------------------------------------
void findTextureBlock(uint8_t* rdram, quorl_context* ctx);     // a1 key -> offset or 0
void findMeshBlock(uint8_t* rdram, quorl_context* ctx);        // a1 key -> offset or 0
void findStateBlock(uint8_t* rdram, quorl_context* ctx);       // a1 key -> offset or 0
void addMeshBlock(uint8_t* rdram, quorl_context* ctx);         // a1 key, a2 size -> 0 or -1
void addStateBlock(uint8_t* rdram, quorl_context* ctx);        // a1 key, a2 size -> 0 or -1
void addTextureBlock(uint8_t* rdram, quorl_context* ctx);      // a1 key, a2 size -> 0 or -1
void registerModelPart(uint8_t* rdram, quorl_context* ctx);    // a1 descriptor, a2 part -> 0 or -1
void registerModelParts(uint8_t* rdram, quorl_context* ctx);   // a1 descriptor, a2 model -> 0 or -1
void registerObjectParts(uint8_t* rdram, quorl_context* ctx);  // a1 descriptor, a2 object -> 0 or -1
void buildLevelDirectory(uint8_t* rdram, quorl_context* ctx);  // -> 0 or -1
void buildModelDirectory(uint8_t* rdram, quorl_context* ctx);  // -> 0 or -1

// Console addresses of the functions above that no contract names.
inline constexpr Service kGameArenaPeek{0x800ACEFC, "gameArenaPeek"};
inline constexpr Service kClearExternalResources{0x800B99AC, "clearExternalResources"};
inline constexpr Service kAddExternalResource{0x800B99C0, "addExternalResource"};
inline constexpr Service kFindExternalResource{0x800B99F8, "findExternalResource"};
inline constexpr Service kSetDisplayListEnvColour{0x800B9A4C, "setDisplayListEnvColour"};
inline constexpr Service kPatchGeometryMode{0x800B9B8C, "patchGeometryMode"};
inline constexpr Service kRelocateVertexCommands{0x800B9CAC, "relocateVertexCommands"};
inline constexpr Service kRelocateTextureImageCommands{0x800B9CFC, "relocateTextureImageCommands"};
inline constexpr Service kFindTextureBlock{0x800B9D4C, "findTextureBlock"};
inline constexpr Service kFindMeshBlock{0x800B9D94, "findMeshBlock"};
inline constexpr Service kFindStateBlock{0x800B9DDC, "findStateBlock"};
inline constexpr Service kAddMeshBlock{0x800B9E24, "addMeshBlock"};
inline constexpr Service kAddStateBlock{0x800B9EB4, "addStateBlock"};
inline constexpr Service kAddTextureBlock{0x800B9F44, "addTextureBlock"};
inline constexpr Service kRegisterModelPart{0x800B9FD4, "registerModelPart"};
inline constexpr Service kRegisterModelParts{0x800BA1BC, "registerModelParts"};
inline constexpr Service kRegisterObjectParts{0x800BA24C, "registerObjectParts"};
inline constexpr Service kBuildLevelDirectory{0x800BA330, "buildLevelDirectory"};
inline constexpr Service kBuildModelDirectory{0x800BB2A0, "buildModelDirectory"};

// The geometry-mode patch's 17 command pairs and their replacements (cartridge data).
constexpr uint32_t kGeometryPatterns = 0x80116710;
constexpr uint32_t kGeometryReplacements = 0x80116798;
constexpr int kGeometryPairs = 17;
// The player colours (r, g, b of player n at + 3 n) and PlayerDefinition numbers (word per player).
constexpr uint32_t kPlayerColours = 0x80219590;
constexpr uint32_t kPlayerDefinitionNumbers = 0x802195A0;

// ---- steps of the package loaders -------------------------------------------------------------

// Checks the expanded package at `package` (`expanded_size` bytes, the stream's size word) and
// relocates it into `descriptor`, package `index` of the directory (the running totals follow the
// descriptor before it). A package whose header, zones, placements, objects, models or parts would
// send a reader outside the package (or a level past its six zones) is refused: one line on the
// error stream names the package and the field, the descriptor is left alone and the result is -1.
// `has_slot_map` asks for the model package's slot map behind placement 0 too. 0 when relocated.
int relocate_package(uint8_t* rdram, uint32_t package, uint32_t expanded_size, uint32_t descriptor, int index,
                     bool has_slot_map);

// The last step of both directory builders: the offsets and totals of the texture, mesh and state
// lists.
void lay_out_block_lists(uint8_t* rdram, uint32_t directory);

enum class BlockKind { kTexture, kMesh, kState };

// The resource-block list of a kind: its entry count, entry i, the offset of the first entry with
// the key (0 when none has it), and the bytes its blocks take when laid out, as a true sum (the
// stored 32-bit total wraps on lists too large for console memory).
struct BlockEntry {
  uint32_t key;
  int32_t size;
  uint32_t offset;
};
int32_t block_count(const uint8_t* rdram, uint32_t directory, BlockKind kind);
BlockEntry block_entry(const uint8_t* rdram, uint32_t directory, BlockKind kind, int32_t i);
uint32_t find_block(const uint8_t* rdram, uint32_t directory, BlockKind kind, uint32_t key);
int64_t block_area_bytes(uint8_t* rdram, uint32_t directory, BlockKind kind);

// The value of the first external resource with the key, 0 when none has it.
uint32_t find_external_resource(const uint8_t* rdram, uint32_t key);

// A package the loaders refuse: the line goes to the error stream and is kept, so that the level
// set-up can name the reason when it gives up.
void refuse_load(const std::string& line);
const std::string& last_load_refusal();

// Fixes a resource block of `size` bytes that has just been read to `block`: texture-image
// addresses made absolute and the geometry mode patched (texture blocks), vertex addresses made
// absolute (mesh blocks), the geometry mode patched (state blocks). A block of fewer than 8 bytes
// is left as read.
void fix_resource_block(uint8_t* rdram, quorl_context* ctx, BlockKind kind, uint32_t block, int32_t size);

}  // namespace game::scene
