/*
 * Hands textures to the cache for upload, once per hash, and starts the dumps when a directory is
 * set. requestedHashes is the shared record: the three upload paths add to it, and removeTextures
 * takes hashes out so that they can be queued again. The TMEM paths return the hash whether or not
 * anything was queued.
 */
#include "renderer/tools/texture_manager.h"

#include "renderer/display/tmem_hasher.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"
#include "renderer/display/texture_cache.h"

namespace Vexel::tools {

namespace {

constexpr uint32_t kTMEMBytes = 4096;
constexpr uint16_t kLargestDumpedSide = 4096;

bool dumping(const State& state) { return !state.textureDumpDirectory.empty(); }

}  // namespace

void TextureManager::requestTexture(TextureCache* cache, uint64_t workloadId, uint16_t width, uint16_t height,
                                    uint64_t hash) {
  // The null test comes first, so without a cache the hash is not recorded and a later call can
  // still queue it.
  if (cache == nullptr || !requestedHashes.insert(hash).second) return;
  // The cache knows the texture by its hash already: no bytes to decode.
  cache->queueGPUUploadTMEM(hash, workloadId, nullptr, 0, width, height, 0, TileDescriptor{}, false);
}

uint64_t TextureManager::uploadTMEMRange(State& state, const TileDescriptor& tile, TextureCache* cache,
                                         uint64_t workloadId, uint16_t tmemOffset, uint16_t byteCount,
                                         uint16_t width, uint16_t height, uint32_t tlutMode) {
  const uint8_t* tmem = state.rdp->tmem.data();
  // The hash is taken over the given byte range, though the upload passes the whole TMEM.
  const uint64_t hash = hashTMEMRange(tmem, tmemOffset, byteCount);
  if (cache != nullptr && requestedHashes.insert(hash).second) {
    cache->queueGPUUploadTMEM(hash, workloadId, tmem, kTMEMBytes, width, height, 0, TileDescriptor{}, false);
  }
  // Limits the dump only; a width of 0 or 4097 is still queued and hashed.
  const bool sized = width >= 1 && width <= kLargestDumpedSide && height >= 1 && height <= kLargestDumpedSide;
  if (dumping(state) && sized) dumpTexture(hash, state, tile, width, height, tlutMode);
  return hash;
}

uint64_t TextureManager::uploadTMEMTile(State& state, const TileDescriptor& tile, TextureCache* cache,
                                        uint64_t workloadId, uint16_t width, uint16_t height, uint32_t tlutMode) {
  const uint8_t* tmem = state.rdp->tmem.data();
  // Here tile, size and palette mode enter the hash too, so the same bytes read differently count
  // as another texture.
  const uint64_t hash = TMEMHasher::hash(tmem, tile, width, height, tlutMode, TMEMHasher::CurrentHashVersion);
  if (cache != nullptr && requestedHashes.insert(hash).second) {
    cache->queueGPUUploadTMEM(hash, workloadId, tmem, kTMEMBytes, width, height, int32_t(tlutMode), tile, true);
  }
  if (dumping(state)) dumpTexture(hash, state, tile, width, height, tlutMode);
  return hash;
}

void TextureManager::removeTextures(const std::vector<uint64_t>& hashes) {
  // Hashes that were never requested are ignored. dumpedHashes is left alone, so a texture queued
  // again is not dumped twice.
  for (const uint64_t hash : hashes) requestedHashes.erase(hash);
}

}  // namespace Vexel::tools
