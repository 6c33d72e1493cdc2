/*
 * Runs a whole mod load: it chooses the mods for a game and mode, applies at most one cartridge
 * patch, checks dependencies, places the code mods in memory, then creates, links and hooks their
 * code. Each stage goes through its mods and collects their errors, and the next stage starts only
 * when there are none. The code work goes through a ModCodeSteps object, so it can be exchanged
 * for another. The ModContext holds the state of the load, and a stage that fails has it undone
 * through unload_mods.
 */
#include "mods/loading.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "mods/bps.h"

namespace quorl::mods {
namespace {

// Null means the product's own steps are used. The pointer is not owned, so the installed object
// must outlive its use.
ModCodeSteps* installed_steps = nullptr;

// Joins the error's text and the detail with a colon, and leaves the colon out when there is no
// detail.
std::string code_error_param(CodeModLoadError error, const std::string& detail) {
  std::string param = code_mod_load_error_text(error);
  if (!detail.empty()) param += ":" + detail;
  return param;
}

std::string numbers_text(const Version& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

std::string size_text(uint64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

// Applies the cartridge patch to the image as the player supplied it and checks that the game can
// run on what it makes (the host's rules, before its own patches go on it). Empty when `patched`
// holds the new image; else the reason, and `patched` is left as it was.
std::string apply_cartridge_patch(RuntimeServices& runtime, std::span<const uint8_t> image,
                                  std::span<const uint8_t> patch, std::vector<uint8_t>& patched) {
  const PatchedImageRules rules = runtime.get_patched_image_rules();
  // A size of 0 in the rules means they name none, and then the output must be as large as the
  // image it is made from.
  const uint64_t accepted_size = rules.size != 0 ? rules.size : image.size();
  std::vector<uint8_t> output;
  switch (apply_bps_patch(image, patch, output, accepted_size)) {
    case kBpsApplied:
      break;
    case kBpsMalformed:
      return "it is malformed";
    case kBpsWrongSource:
      return "it was made for another cartridge image (the size or checksum of the image it names is not "
             "this one's)";
    case kBpsWrongTarget:
      return "its output lacks the size or checksum it declares";
    case kBpsTargetSizeNotAccepted: {
      // The patch function returns only a result code, so the header is read again for the size to
      // put in the message.
      BpsHeader header;
      read_bps_header(patch, header);
      return "its output would be " + size_text(header.target_size) + ", and the game runs only on a cartridge "
             "image of " + size_text(accepted_size);
    }
    default:
      return "unknown result";
  }
  // The host's check is optional and sees the finished output, after its size and checksum have
  // been accepted.
  if (rules.refusal != nullptr) {
    if (std::string refusal = rules.refusal(output); !refusal.empty()) {
      return "its output is not a cartridge image the game runs on: " + refusal;
    }
  }
  patched = std::move(output);
  return {};
}

bool has_content(const ModHandle& mod, size_t content_type) {
  return std::find(mod.content_types.begin(), mod.content_types.end(), content_type) != mod.content_types.end();
}

}  // namespace

ModCodeSteps& mod_code_steps() {
  static ProductModCodeSteps product;
  return installed_steps != nullptr ? *installed_steps : product;
}

void set_mod_code_steps(ModCodeSteps* steps) { installed_steps = steps; }

// Makes the mod ready for a fresh placement, then tells the handler of each of its content types
// that the mod is in use. The handlers get the context and may change it, so they run only after
// the version check has passed.
ModLoadError check_mod_requirements(ModContext& context, ModHandle& mod, std::string& error_param) {
  mod.section_load_addresses.clear();
  const Version project = context.runtime->get_project_version();
  if (version_older(project, mod.manifest.minimum_quorl_version)) {
    error_param = version_to_text(mod.manifest.minimum_quorl_version);
    return ModLoadError::MinimumVersionNotMet;
  }
  for (size_t content_type : mod.content_types) {
    // Content types without an entry in the table, or without a handler, are passed over and are
    // no error.
    if (content_type >= context.content_types.size()) continue;
    if (ContentEnabledHandler handler = context.content_types[content_type].on_enabled) handler(context, mod);
  }
  return ModLoadError::Good;
}

// Looks dependencies up among the mods of this load, so it gives right answers only once all of
// them are chosen. All problems are listed, not just the first.
void check_mod_dependencies(ModContext& context, const ModHandle& mod, std::vector<ModDependencyError>& errors) {
  errors.clear();
  for (const ModDependency& dependency : mod.manifest.dependencies) {
    // Optional dependencies are not checked at all, not even for their version when they are
    // loaded.
    if (dependency.optional) continue;
    auto loaded = context.loaded_mods_by_id.find(dependency.mod_id);
    if (loaded == context.loaded_mods_by_id.end()) {
      errors.push_back({ModLoadError::MissingDependency, dependency.mod_id});
      continue;
    }
    const Version& present = context.opened_mods[loaded->second].manifest.version;
    if (version_older(present, dependency.version)) {
      errors.push_back({ModLoadError::WrongDependencyVersion, "requires mod \"" + dependency.mod_id + "\" " +
                                                                  numbers_text(dependency.version) + ", got " +
                                                                  numbers_text(present)});
    }
  }
}

// Brings the context back to its state without mods, after a full load or a partial one. Setting
// the active game index to none is what lets load_mods run again. The cartridge image is not
// touched here; a failing load puts it back itself.
void unload_mods(ModContext& context, ModCodeSteps& steps) {
  steps.unload_mod_code(context);
  context.loaded_mods_by_id.clear();
  context.hook_slots.clear();
  context.hook_slot_handled.clear();
  context.event_count = context.runtime->get_base_event_count();
  context.active_game_index = kNoIndex;
  context.loaded_bytes_used = 0;
}

std::vector<ModLoadErrorDetails> load_mods(ModContext& context, const std::string& mod_game_id,
                                           const std::string& game_mode, uint8_t* rdram, uint32_t load_address,
                                           uint32_t& bytes_used, ModCodeSteps& steps) {
  // A load in effect stays; its placement is answered again so the heap stays behind it.
  if (context.active_game_index != kNoIndex) {
    std::fputs("Mods already loaded!\n", stdout);
    bytes_used = context.loaded_bytes_used;
    return {};
  }

  RuntimeServices& runtime = *context.runtime;
  std::vector<ModLoadErrorDetails> errors;
  std::vector<uint8_t> pre_patch_image;
  // The way out for a failure after the mods are chosen. A non-empty `pre_patch_image` shows that
  // the stored image was replaced and has to go back.
  auto fail = [&]() {
    unload_mods(context, steps);
    // The game never runs on the image of a load that failed.
    if (!pre_patch_image.empty()) runtime.replace_rom_image(std::move(pre_patch_image));
    return std::move(errors);
  };

  bytes_used = 0;
  context.event_count = runtime.get_base_event_count();
  // Nothing below adds to this list directly. The content handlers called through
  // check_mod_requirements run between here and its first use.
  context.loaded_code_mods.clear();
  // The image the game's code came from. A patch below replaces the stored image, so then this
  // view moves to the bytes the replacement gave back, which live until the load is over.
  std::span<const uint8_t> base_image = runtime.get_rom_image();
  const BasePatchMap base_patch_map = runtime.build_base_patch_map();
  const SectionIndexMap& section_index_map = runtime.get_section_index_map();

  auto game = context.mod_game_ids.find(mod_game_id);
  if (game == context.mod_game_ids.end()) {
    // No mod has been entered yet, so there is nothing to undo.
    return {{mod_game_id, ModLoadError::InvalidGame, {}}};
  }
  const size_t game_index = game->second;

  // Choose the mods for this game and mode.
  std::vector<size_t> chosen;
  for (size_t mod_index = 0; mod_index < context.opened_mods.size(); ++mod_index) {
    ModHandle& mod = context.opened_mods[mod_index];
    const ModManifest& manifest = mod.manifest;
    const auto& games = mod.game_indices;
    if (std::find(games.begin(), games.end(), game_index) == games.end()) continue;
    // A mod takes part when the player enabled it or when it was enabled automatically; either set
    // is enough.
    if (!context.enabled_mods.contains(manifest.mod_id) && !context.auto_enabled_mods.contains(manifest.mod_id)) {
      continue;
    }
    // A mod that is a game mode loads only when it is the mode being played. Other mods load in
    // every mode.
    if (manifest.custom_gamemode && manifest.mod_id != game_mode) continue;
    chosen.push_back(mod_index);
    // The first mod with an id keeps it, and lookups by id lead to that one.
    context.loaded_mods_by_id.try_emplace(manifest.mod_id, mod_index);
    std::printf("Loading mod %s\n", manifest.mod_id.c_str());
    std::string param;
    const ModLoadError error = check_mod_requirements(context, mod, param);
    if (error != ModLoadError::Good) errors.push_back({manifest.mod_id, error, std::move(param)});
  }
  if (!errors.empty()) return fail();

  // At most one cartridge patch.
  ModHandle* patch_mod = nullptr;
  for (size_t mod_index : chosen) {
    ModHandle& mod = context.opened_mods[mod_index];
    if (!has_content(mod, context.rom_patch_content_type)) continue;
    if (patch_mod == nullptr) {
      patch_mod = &mod;
    } else {
      // Each further mod with a patch gets its own error, and all of them name the first.
      errors.push_back({mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                        "conflicts with " + patch_mod->manifest.display_name});
    }
  }
  if (!errors.empty()) return fail();

  if (patch_mod != nullptr) {
    const std::string& patch_id = patch_mod->manifest.mod_id;
    bool readable = false;
    std::vector<uint8_t> patch;
    // Without a file handle `readable` stays false, so that case is reported like a file that
    // cannot be read.
    if (patch_mod->manifest.file_handle) patch = patch_mod->manifest.file_handle->read_file("patch.bps", readable);
    if (!readable) {
      errors.push_back({patch_id, ModLoadError::FailedToLoadPatch, "Internal error"});
      return fail();
    }
    std::vector<uint8_t> patched;
    const std::string why = apply_cartridge_patch(runtime, base_image, patch, patched);
    if (!why.empty()) {
      std::printf("The patch of mod %s does not apply: %s\n", patch_id.c_str(), why.c_str());
      errors.push_back({patch_id, ModLoadError::FailedToLoadPatch, why});
      return fail();
    }
    // The old image is kept for two uses: fail() puts it back, and base_image now views it, since
    // its former view was of the image just replaced.
    pre_patch_image = runtime.replace_rom_image(std::move(patched));
    base_image = pre_patch_image;
  }

  // A separate pass, because a mod may depend on one that stands later in the list.
  for (size_t mod_index : chosen) {
    const ModHandle& mod = context.opened_mods[mod_index];
    std::vector<ModDependencyError> dependency_errors;
    check_mod_dependencies(context, mod, dependency_errors);
    for (ModDependencyError& error : dependency_errors) {
      errors.push_back({mod.manifest.mod_id, error.error, std::move(error.error_param)});
    }
  }
  if (!errors.empty()) return fail();

  // Place every code mod behind the previous one.
  std::vector<uint32_t> first_event_index(context.opened_mods.size(), 0);
  for (size_t mod_index : context.loaded_code_mods) {
    ModHandle& mod = context.opened_mods[mod_index];
    // The count before the mod's files are loaded is the index of its first event. If they raise
    // it from 10 to 13, this mod starts at 10 and the next at 13.
    const size_t events_before = context.event_count;
    uint32_t size = 0;
    const CodeModLoadError error =
        steps.load_mod_code_files(context, rdram, section_index_map, mod, load_address, size);
    if (error != CodeModLoadError::Good) {
      errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_mod_load_error_text(error)});
      continue;
    }
    // With a start of 0x80400000 and sizes 0x3000 and 0x1800, the second mod is placed at
    // 0x80403000 and bytes_used ends at 0x4800. A mod that failed moves neither number.
    bytes_used += size;
    first_event_index[mod_index] = static_cast<uint32_t>(events_before);
    load_address += size;
  }
  if (!errors.empty()) return fail();

  // The numbers of events and hook slots are final only after every mod's files are loaded, and
  // the code handles made next rely on both.
  steps.resize_tables(context, context.event_count, context.hook_slots.size());
  // Must be sized before the handles are made: create_mod_code_handle ignores a slot beyond the
  // end, and its hook would then be requested a second time below.
  context.hook_slot_handled.assign(context.hook_slots.size(), false);

  for (size_t mod_index : context.loaded_code_mods) {
    ModHandle& mod = context.opened_mods[mod_index];
    std::string detail;
    const CodeModLoadError error =
        steps.create_mod_code_handle(context, rdram, mod, first_event_index[mod_index], detail);
    if (error != CodeModLoadError::Good) {
      errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_param(error, detail)});
    }
  }
  if (!errors.empty()) return fail();

  // Linking waits until every mod has its code handle, since a function exported by a mod without
  // one would not be found.
  for (size_t mod_index : context.loaded_code_mods) {
    ModHandle& mod = context.opened_mods[mod_index];
    std::string detail;
    const CodeModLoadError error = steps.link_mod_code(context, rdram, mod, mod_index, base_patch_map, detail);
    if (error != CodeModLoadError::Good) {
      errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_param(error, detail)});
    }
  }
  if (!errors.empty()) return fail();

  // Hooks on game functions that no mod's own code carries.
  std::vector<BaseHookRequest> requests;
  for (const auto& [target, slot] : context.hook_slots) {
    // Every slot gets its entry or return flag, also those whose calls a mod's replacement
    // function carries.
    steps.set_hook_slot_flag(context, slot, target.at_return);
    const bool handled = slot < context.hook_slot_handled.size() && context.hook_slot_handled[slot];
    if (!handled) requests.push_back({target.section_rom, target.function_vram, target.at_return ? uint8_t{1} : uint8_t{0}, slot});
  }
  if (!requests.empty()) {
    // Sorting makes the order of the requests depend on the hooked functions alone and not on how
    // the slot table is walked. For one function, the entry hook comes before the return hook.
    std::sort(requests.begin(), requests.end(), [](const BaseHookRequest& a, const BaseHookRequest& b) {
      return std::tie(a.section_rom, a.function_vram, a.at_return, a.slot) <
             std::tie(b.section_rom, b.function_vram, b.at_return, b.slot);
    });
    errors = steps.apply_base_function_hooks(context, requests, section_index_map, base_patch_map, base_image);
    if (!errors.empty()) return fail();
  }

  steps.finalize_events(context);
  steps.finalize_hooks(context);
  // Set last, because this index marks a load as in effect: from now on another call only answers
  // with the size stored on the next line.
  context.active_game_index = game_index;
  context.loaded_bytes_used = bytes_used;
  return {};
}

}  // namespace quorl::mods
