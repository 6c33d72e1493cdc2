#pragma once
// The host's texture packs. They live in the data folder's "texture-packs": folders that hold a
// "vexel.json" and ".vxz" archives. A ".vxz" given as the only argument is installed there; the
// renderer context lists the folder and loads the packs into the renderer's texture cache, leaving
// a status text for the settings overlay.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Vexel {
class GPUTextureCache;
}

namespace app {

struct TexturePackEntry {
  std::filesystem::path path;  // the folder or the archive
  std::string display_name;
  bool archive = false;  // a ".vxz" file rather than a folder
  // What the last refresh made of it: loaded, or left out when `problem` says why; a loaded pack's
  // problem is what it loads without (its database, its low-mip images). Neither while packs are
  // disabled or there is no renderer.
  bool loaded = false;
  std::string problem;
};

// Whether the path's extension (from its file name's last dot) is ".vxz", ASCII letters in any case.
bool is_texture_pack_path(const std::filesystem::path& path);

// Packs above this size print their progress while they are copied.
inline constexpr uint64_t kInstallProgressBytes = uint64_t(64) << 20;

// Copies a ".vxz" archive into `folder` (created when missing) under its own file name and gives
// the installed path; the archive that lies there already is not copied again. The copy goes to
// "<name>.installing" first and is then renamed over the target, so a pack of that name is
// always whole. Above `progress_above` bytes, "Installing texture pack: P%" lines mark each
// tenth copied on the standard output. The source is opened once, without blocking, and
// examined, checked and copied through that descriptor, so a FIFO or device is refused at once
// and what is copied is the archive that was checked. Failures throw std::runtime_error, and
// leave nothing but the previous pack: "Texture pack must be a local .vxz file: " (the path, and
// for a path with that extension the reason in brackets: it cannot be opened, it is a folder or
// a FIFO, not a file ...), "Texture pack is not a readable .vxz archive: " (the path, then the
// reason in brackets: not a zip archive, an entry in a compression method this program cannot
// decompress ...), "Could not create texture-pack directory: ", "Could not copy texture pack: ",
// "Could not finish texture-pack installation: ".
std::filesystem::path install_texture_pack(const std::filesystem::path& source,
                                           const std::filesystem::path& folder);
std::filesystem::path install_texture_pack(const std::filesystem::path& source,
                                           const std::filesystem::path& folder,
                                           uint64_t progress_above);

// The file the install of `source` into `folder` copies the pack to before it renames it over
// the target: "<folder>/<name>.installing". A program that ends in the middle of the install
// removes it, so that nothing of a half-copied pack stays.
std::filesystem::path texture_pack_installing_path(const std::filesystem::path& source,
                                                   const std::filesystem::path& folder);

// Called after each piece the install copies, with the bytes copied so far and the pack's size;
// tests stop the install there. Null (the default) calls nothing.
using InstallCopyObserver = void (*)(uint64_t copied, uint64_t size);
void set_install_copy_observer(InstallCopyObserver observer);

// The packs directly in `folder` (none when it is not a folder), each named by its file name
// without the last extension (the whole name when that leaves nothing), sorted by that name with
// ASCII case ignored, then by path. A ".vxz" that is a FIFO, socket or device, or a link that
// leads nowhere or in a loop, a folder whose vexel.json is one of these, and a folder its player
// may not read, are listed with their problem, and are never opened. A folder that is there but
// cannot be listed gives no pack, and its reason in `folder_problem` when one is given.
std::vector<TexturePackEntry> list_texture_packs(const std::filesystem::path& folder,
                                                 std::string* folder_problem = nullptr);

struct TexturePackRefresh {
  std::vector<TexturePackEntry> packs;
  std::string status;  // what the settings overlay shows; empty without a cache
  bool loading = false;  // begun, not finished (begin_texture_pack_refresh)
};

// Lists `folder` and, with a cache, loads the packs into it in the listed order (a later pack
// takes precedence), or drops its replacements when textures are disabled or there is no pack.
// A pack that cannot be loaded is left out, and the others load; each listed pack says what came
// of it. The status: "Loaded N texture pack(s).", followed by " N could not be loaded: the list
// above says why." when some could not; "No texture packs found."; "The texture-packs folder <path>
// cannot be read: <reason>." (also on the error stream); "Texture packs are disabled.".
TexturePackRefresh refresh_texture_packs(const std::filesystem::path& folder,
                                         bool textures_enabled, Vexel::GPUTextureCache* cache);

// The same without waiting for the load: the packs are listed, and loaded on the cache's own
// thread (Vexel::GPUTextureCache::beginTexturePackLoad) while the caller's frames go on, with the
// status "Loading N texture pack(s)..." until finish_texture_pack_refresh, called once per frame,
// finds the load ended and fills in what came of each pack and the status (true then). A load
// that the renderer's tools stop by loading or unloading packs ends once they are done, with each
// pack as they left it.
TexturePackRefresh begin_texture_pack_refresh(const std::filesystem::path& folder,
                                              bool textures_enabled, Vexel::GPUTextureCache* cache);
bool finish_texture_pack_refresh(TexturePackRefresh& refresh, Vexel::GPUTextureCache* cache);

}  // namespace app
