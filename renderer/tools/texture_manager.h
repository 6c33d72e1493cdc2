#pragma once
// The renderer tools' texture manager: every texture a frame's tiles need is hashed (when it has
// no hash yet) and queued to the texture cache once, until the cache evicts it; while the State
// has a dump directory, every texture that passes is also written there once per dump run.
#include <cstdint>
#include <set>
#include <vector>

#include "renderer/display/tool_services.h"

namespace Vexel {

struct TileDescriptor;

namespace tools {

class TextureManager final : public Vexel::TextureManager {
 public:
  void requestTexture(TextureCache* cache, uint64_t workloadId, uint16_t width, uint16_t height,
                      uint64_t hash) override;
  uint64_t uploadTMEMRange(State& state, const TileDescriptor& tile, TextureCache* cache, uint64_t workloadId,
                           uint16_t tmemOffset, uint16_t byteCount, uint16_t width, uint16_t height,
                           uint32_t tlutMode) override;
  uint64_t uploadTMEMTile(State& state, const TileDescriptor& tile, TextureCache* cache, uint64_t workloadId,
                          uint16_t width, uint16_t height, uint32_t tlutMode) override;
  void removeTextures(const std::vector<uint64_t>& hashes) override;
  void clearDumpedHashes() override { dumpedHashes.clear(); }

  // Writes the texture's files into the State's dump directory, unless this run dumped it already:
  // "<hash>.v5" + ".tmem" (texture memory), ".rice.rdram" and ".rice.json" (the console-memory
  // bytes of the load that filled the tile's texture memory, and the load), ".rice.palette.rdram"
  // and ".rice.palette.json" (the same of the palette load, with a palette mode) and ".tile.json".
  // A file that cannot be created is left out.
  void dumpTexture(uint64_t hash, const State& state, const TileDescriptor& tile, uint16_t width, uint16_t height,
                   uint32_t tlutMode);

  std::set<uint64_t> requestedHashes;  // queued to the cache and not evicted since
  std::set<uint64_t> dumpedHashes;     // written in the current dump run
};

}  // namespace tools
}  // namespace Vexel
