#pragma once
// A synthetic cartridge for the tests of level loading: the shared model package at its place,
// level packages one after another and resource blocks at their keys. install() hands a copy of
// the image to the runtime (the loaders check cartridge ranges against it) and puts a reader of it
// at romDmaRead.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/rom_image.h"
#include "tests/support/cartridge.h"
#include "tests/support/game_world.h"
#include "tests/support/package_builder.h"

namespace leveltest {

constexpr uint32_t kDirectory = 0x80168090;  // the load buffer
constexpr uint32_t kModelPackageOffset = 0x3F6EE8;
constexpr uint32_t kModelStreamBytes = 11380;  // what the loader reads of the model package's range
constexpr uint32_t kLevelPackagesOffset = 0x600000;
constexpr uint32_t kCartridgeBus = 0xB0000000;
constexpr uint32_t kEndDl = 0xDF000000;

class LevelCartridge {
 public:
  testsupport::CartridgeBuilder cart;

  void model_package(const gametest::Package& package) {
    const std::vector<uint8_t> stream = package.compressed();
    ASSERT_LE(stream.size(), kModelStreamBytes) << "the model package's stream is too long for its range";
    cart.put(kModelPackageOffset, stream);
  }
  gametest::PackageRange level_package(const gametest::Package& package) {
    const gametest::PackageRange range = gametest::put_package(cart, next_, package);
    next_ = (range.end - kCartridgeBus + 16) & ~7u;
    return range;
  }
  void block(gametest::Block kind, uint32_t key, const std::vector<uint32_t>& words) {
    gametest::put_block(cart, kind, key, words);
  }
  gametest::Recorder& install() {
    quorl::set_rom_image(std::vector<uint8_t>(cart.bytes()));
    return gametest::fake_rom_reads(cart);
  }

 private:
  uint32_t next_ = kLevelPackagesOffset;
};

inline gametest::PackagePart part(uint32_t mesh, uint32_t mesh_size, uint32_t state, uint32_t state_size,
                                  uint32_t texture = 0xFFFFFFFF, uint32_t texture_size = 0) {
  return {mesh, mesh_size, state, state_size, texture, texture_size};
}

}  // namespace leveltest
