/*
 * Turns a folder of texture packs into replacements in the texture cache, and records per pack and
 * in a status text what came of it. Both ways in list the folder first and stop there when nothing
 * is to be loaded. One then loads and enters the outcomes at once; the other starts the load and
 * leaves the outcomes to a later polling call, which needs the same record with its pack list
 * unchanged, since outcomes are matched to packs by order alone.
 */
#include <cstdio>

#include "app/texture_packs.h"
#include "renderer/app/texture_cache.h"

namespace app {

namespace {

std::string packs_text(size_t count) {
  return std::to_string(count) + (count == 1 ? " texture pack" : " texture packs");
}

// Lists the folder; true when the packs are to be loaded, otherwise the cache's replacements are
// dropped and the status says why.
bool list_for_refresh(TexturePackRefresh& refresh, const std::filesystem::path& folder, bool textures_enabled,
                      Vexel::GPUTextureCache* cache) {
  std::string folder_problem;
  // With textures disabled no reason is asked for, so an unreadable folder then goes unreported.
  refresh.packs = list_texture_packs(folder, textures_enabled ? &folder_problem : nullptr);
  if (!folder_problem.empty()) {
    refresh.status = "The texture-packs folder " + folder.string() + " cannot be read: " + folder_problem + ".";
    std::fprintf(stderr, "%s\n", refresh.status.c_str());
    std::fflush(stderr);
  }
  // Checked after the listing, so a caller without a cache still gets the packs.
  if (cache == nullptr) return false;
  if (!textures_enabled || refresh.packs.empty()) {
    cache->unloadReplacements();
    // An unreadable folder also gives an empty list; its status must not be replaced by "No
    // texture packs found."
    if (folder_problem.empty()) {
      refresh.status = refresh.packs.empty() ? "No texture packs found." : "Texture packs are disabled.";
    }
    return false;
  }
  return true;
}

// The listed packs that can be handed to the cache; the others are told and left out.
std::vector<Vexel::TexturePackEntry> load_requests(const TexturePackRefresh& refresh) {
  std::vector<Vexel::TexturePackEntry> requests;
  for (const TexturePackEntry& pack : refresh.packs) {
    if (!pack.problem.empty()) {
      std::fprintf(stderr, "Skipped texture pack \"%s\": %s\n", pack.path.string().c_str(), pack.problem.c_str());
      continue;
    }
    requests.push_back({pack.path, ""});
  }
  std::fflush(stderr);
  return requests;
}

// Enters the cache's outcomes (one per request, in order) into the listed packs, and the status.
void apply_outcomes(TexturePackRefresh& refresh, const std::vector<Vexel::TexturePackOutcome>& outcomes) {
  size_t loaded = 0;
  size_t next = 0;
  for (TexturePackEntry& pack : refresh.packs) {
    // Has to skip the same packs as load_requests: with A, B, C listed and B a problem,
    // outcomes[1] belongs to C.
    if (!pack.problem.empty()) continue;  // never handed to the cache
    if (next < outcomes.size()) {
      pack.loaded = outcomes[next].loaded;
      pack.problem = outcomes[next].problem;
    }
    ++next;
    if (pack.loaded) ++loaded;
  }
  refresh.status = "Loaded " + packs_text(loaded) + ".";
  // Includes the packs that were skipped: three listed, one skipped and two loaded gives 1.
  const size_t failed = refresh.packs.size() - loaded;
  if (failed > 0) {
    refresh.status += " " + std::to_string(failed) + " could not be loaded: the list above says why.";
  }
}

}  // namespace

TexturePackRefresh refresh_texture_packs(const std::filesystem::path& folder,
                                         bool textures_enabled, Vexel::GPUTextureCache* cache) {
  TexturePackRefresh refresh;
  if (!list_for_refresh(refresh, folder, textures_enabled, cache)) return refresh;
  std::vector<Vexel::TexturePackOutcome> outcomes;
  cache->loadTexturePack(load_requests(refresh), &outcomes);
  apply_outcomes(refresh, outcomes);
  return refresh;
}

TexturePackRefresh begin_texture_pack_refresh(const std::filesystem::path& folder,
                                              bool textures_enabled, Vexel::GPUTextureCache* cache) {
  TexturePackRefresh refresh;
  if (!list_for_refresh(refresh, folder, textures_enabled, cache)) return refresh;
  cache->beginTexturePackLoad(load_requests(refresh));
  refresh.loading = true;
  refresh.status = "Loading " + packs_text(refresh.packs.size()) + "...";
  return refresh;
}

bool finish_texture_pack_refresh(TexturePackRefresh& refresh, Vexel::GPUTextureCache* cache) {
  // Once the outcomes are entered `loading` is false, so further calls return here and they are
  // not applied twice.
  if (!refresh.loading || cache == nullptr) return false;
  std::optional<std::vector<Vexel::TexturePackOutcome>> outcomes = cache->finishedTexturePackLoad();
  if (!outcomes) return false;
  refresh.loading = false;
  apply_outcomes(refresh, *outcomes);
  return true;
}

}  // namespace app
