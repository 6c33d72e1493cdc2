// The game arena on the fixture with the real blockZero: blocks rounded to 8 bytes in address
// order, exhaustion reported by 0 with nothing changed, the peek, the reset; and the 2-D asset
// loader taking its block from it.
#include <gtest/gtest.h>

#include "game/draw2d/draw2d.h"
#include "game/scene/contract.h"
#include "game/scene/packages.h"
#include "tests/support/game_world.h"
#include "tests/support/lzari_codec.h"
#include "tests/support/package_builder.h"

namespace {
namespace arena_test {

using namespace gametest;
namespace arena = game::scene::arena;
using game::scene::kGameArenaAlloc;
using game::scene::kGameArenaPeek;
using game::scene::kGameArenaReset;

constexpr uint32_t kEnd = arena::kBase + arena::kBytes;

class Arena : public GameTest {
 protected:
  uint32_t next() const { return mem.read_u32(arena::kNext); }
  int32_t left() const { return static_cast<int32_t>(mem.read_u32(arena::kLeft)); }
  uint32_t alloc(uint32_t size) {
    const uint32_t block = run(kGameArenaAlloc, {size});
    EXPECT_EQ(next() + static_cast<uint32_t>(left()), kEnd) << "after allocating " << size;
    return block;
  }
};

TEST_F(Arena, HandsOutRoundedBlocksInOrderUntilFull) {
  mem.write_u32(arena::kBase + 0x100, 0xDEADBEEF);
  mem.write_u32(kEnd - 4, 0xDEADBEEF);
  run(kGameArenaReset);
  EXPECT_EQ(next(), arena::kBase);
  EXPECT_EQ(left(), 1431000);
  EXPECT_EQ(mem.read_u32(arena::kBase + 0x100), 0u);
  EXPECT_EQ(mem.read_u32(kEnd - 4), 0u);

  EXPECT_EQ(alloc(1), 0x8023A070u);
  EXPECT_EQ(left(), 1430992);
  EXPECT_EQ(alloc(1), 0x8023A078u);
  EXPECT_EQ(alloc(9), 0x8023A080u);
  EXPECT_EQ(alloc(0), 0x8023A090u);  // nothing taken
  EXPECT_EQ(next(), 0x8023A090u);

  // A reset gives everything back, held blocks pointing at zeroed memory.
  mem.write_u32(0x8023A078, 0x12345678);
  run(kGameArenaReset);
  EXPECT_EQ(mem.read_u32(0x8023A078), 0u);
  EXPECT_EQ(alloc(1431000), arena::kBase);
  EXPECT_EQ(left(), 0);
  EXPECT_EQ(alloc(1), 0u);
  EXPECT_EQ(alloc(0), 0x80397648u);  // the arena's end, nothing changes
  EXPECT_EQ(next(), 0x80397648u);
  EXPECT_EQ(left(), 0);
}

TEST_F(Arena, ShortArenaRefusesTheRoundedSizeWhilePeekComparesTheSizeAsGiven) {
  mem.write_u32(arena::kNext, kEnd - 5);
  mem.write_u32(arena::kLeft, 5);
  EXPECT_EQ(alloc(3), 0u);  // 8 after rounding
  EXPECT_EQ(left(), 5);
  EXPECT_EQ(run(kGameArenaPeek, {5}), kEnd - 5);
  EXPECT_EQ(run(kGameArenaPeek, {6}), 0u);
  EXPECT_EQ(next(), kEnd - 5);
  EXPECT_EQ(left(), 5);
  // A failed allocation leaves room for a smaller one.
  mem.write_u32(arena::kNext, kEnd - 16);
  mem.write_u32(arena::kLeft, 16);
  EXPECT_EQ(alloc(17), 0u);
  EXPECT_EQ(alloc(16), kEnd - 16);
  EXPECT_EQ(left(), 0);
}

// An AssetRecord of a 16-bit image whose data lies at [start, end) on the cartridge.
void put_asset(testsupport::ConsoleMemory& mem, uint32_t record, uint32_t start, uint32_t end) {
  mem.write_u8(record + draw2d::kAssetFormat, 0);
  mem.write_u8(record + draw2d::kAssetSize, 2);
  mem.write_u16(record + draw2d::kAssetWidth, 8);
  mem.write_u16(record + draw2d::kAssetHeight, 4);
  mem.write_u32(record + draw2d::kAssetRomStart, start);
  mem.write_u32(record + draw2d::kAssetRomEnd, end);
}

TEST_F(Arena, AssetLoaderTakesItsBlockFromTheArena) {
  testsupport::CartridgeBuilder cart;
  fake_rom_reads(cart);
  std::vector<uint8_t> pixels(100);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> block = lzaritest::compress(pixels);
  cart.put(0x200000, block);
  const uint32_t packed = scratch(0x20), plain = scratch(0x20);
  put_asset(mem, packed, 0xB0200000, 0xB0200000 + static_cast<uint32_t>(block.size()));
  put_asset(mem, plain, 0xB0300000, 0xB0300000 + 64);

  run(kGameArenaReset);
  run(draw2d::kLoadCompressedAsset, {packed, 1});
  EXPECT_EQ(mem.read_u32(packed + draw2d::kAssetData), arena::kBase);
  EXPECT_EQ(next(), arena::kBase + 104);  // 100 bytes, rounded to 8
  EXPECT_EQ(left(), 1431000 - 104);
  EXPECT_EQ(mem.read_bytes(arena::kBase, 100), pixels);

  // With too little room the record stays as it was and the arena unchanged.
  mem.write_u32(arena::kNext, kEnd - 56);
  mem.write_u32(arena::kLeft, 56);
  const std::vector<uint8_t> before = mem.read_bytes(plain, 0x1C);
  testing::internal::CaptureStderr();
  run(draw2d::kLoadCompressedAsset, {plain, 0});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("arena has no room"), std::string::npos);
  EXPECT_EQ(mem.read_bytes(plain, 0x1C), before);
  EXPECT_EQ(next(), kEnd - 56);
  EXPECT_EQ(left(), 56);
}

}  // namespace arena_test
}  // namespace
