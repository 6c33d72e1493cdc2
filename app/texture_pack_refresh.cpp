#include "app/texture_packs.h"
#include "renderer/app/texture_cache.h"

namespace app {

namespace {

std::string packs_text(size_t count) {
  return std::to_string(count) + (count == 1 ? " texture pack" : " texture packs");
}

}  // namespace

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
  std::vector<Vexel::TexturePackOutcome> outcomes;
  cache->loadTexturePack(requests, &outcomes);
  size_t loaded = 0;
  for (size_t i = 0; i < refresh.packs.size() && i < outcomes.size(); ++i) {
    refresh.packs[i].loaded = outcomes[i].loaded;
    refresh.packs[i].problem = outcomes[i].problem;
    if (outcomes[i].loaded) ++loaded;
  }
  refresh.status = "Loaded " + packs_text(loaded) + ".";
  const size_t failed = refresh.packs.size() - loaded;
  if (failed > 0) {
    refresh.status += " " + std::to_string(failed) + " could not be loaded: the list above says why.";
  }
  return refresh;
}

}  // namespace app
