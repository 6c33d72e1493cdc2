#include "app/texture_packs.h"
#include "renderer/app/texture_cache.h"

namespace app {

TexturePackRefresh refresh_texture_packs(const std::filesystem::path& folder,
                                         bool textures_enabled, Vexel::GPUTextureCache* cache) {
  TexturePackRefresh refresh;
  refresh.packs = list_texture_packs(folder);
  if (cache == nullptr) return refresh;
  if (!textures_enabled || refresh.packs.empty()) {
    cache->unloadReplacements();
    refresh.status = refresh.packs.empty() ? "No texture packs found." : "Texture packs are disabled.";
    return refresh;
  }
  std::vector<Vexel::TexturePackEntry> requests;
  for (const TexturePackEntry& pack : refresh.packs) requests.push_back({pack.path, ""});
  if (!cache->loadTexturePack(requests)) {
    refresh.status = "One or more texture packs failed to load. See the log for details.";
    return refresh;
  }
  const size_t count = refresh.packs.size();
  refresh.status = "Loaded " + std::to_string(count) + (count == 1 ? " texture pack." : " texture packs.");
  return refresh;
}

}  // namespace app
