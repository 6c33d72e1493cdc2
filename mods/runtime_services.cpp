/*
 * Answers the mod manager from the real runtime and file system. Plain questions go straight to
 * the runtime's free functions, while write_file carries the logic: it asks file_refusal about
 * what the write would replace, has a refused file set aside, writes the new text, and takes the
 * setting aside back if the write fails. A refused file or a failed write is reported on stdout; a
 * plain success prints nothing.
 */
#include "mods/runtime_services.h"

#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "mods/json_input.h"
#include "platform/safe_write.h"
#include "runtime/rom_image.h"
#include "runtime/safe_file.h"
#include "runtime/sections.h"
#include "runtime/startup.h"

namespace quorl::mods {

// Qualified, as the plain name would find this member and recurse without end; the leading `::` on
// the calls further down serves the same purpose for global functions.
Version RuntimeServices::get_project_version() const { return quorl::get_project_version(); }

platform::FileAside RuntimeServices::keep_file_aside(const std::filesystem::path& path, std::string& error) {
  return platform::keep_file_aside(path, error);
}

std::string file_refusal(const std::filesystem::path& path, const FileReadRule& rule) {
  nlohmann::json doc;
  const JsonFileReading reading = read_json_file(path, rule.limit, doc);
  switch (reading.state) {
    case JsonFileReading::State::missing:
      return {};
    case JsonFileReading::State::refused:
      return reading.why;
    case JsonFileReading::State::read:
      break;
  }
  // A rule without a `refusal` accepts any document that was read; calling the empty std::function
  // would throw.
  return rule.refusal ? rule.refusal(doc) : std::string();
}

std::string write_failure_reason(const std::filesystem::path& path, int error) {
  // The caller's line already names the file, so a leading path is cut: "/m/a.json: disk full"
  // becomes "disk full". Text that starts otherwise is kept whole.
  const std::string text = platform::safe_write_failure_text(path, error);
  const std::string prefix = path.string() + ": ";
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

std::string kept_aside_text(const platform::FileAside& aside) {
  return "it is kept as " + path_text(aside.path.filename()) + (aside.existing ? " (an earlier copy of the same bytes)" : "");
}

bool RuntimeServices::write_file(const std::filesystem::path& path, std::string_view text, const FileReadRule& rule) {
  const std::string name = path_text(path.filename());
  // The refused file this write would replace, and why it is refused.
  std::filesystem::path refused;
  std::string why;
  bool file_refused = false;
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as something
  // at the path.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    why = file_refusal(path, rule);
    if (!why.empty()) {
      refused = path;
      file_refused = true;
    } else {
      // The backup is looked at only when the file at the path is usable, because only then will
      // this write replace the backup.
      const std::filesystem::path backup = append_path_suffix(path, ".bak");
      why = file_refusal(backup, rule);
      if (!why.empty()) refused = backup;
    }
  }
  platform::FileAside aside;
  if (!refused.empty()) {
    std::string error;
    aside = keep_file_aside(refused, error);
    // Nothing has been written yet, so returning here leaves the file and its backup as they were.
    if (aside.path.empty()) {
      std::printf("%s cannot be used (%s) and cannot be set aside (%s); %s is not written, so that nothing "
                  "replaces it\n",
                  path_text(refused).c_str(), why.c_str(), error.c_str(), path_text(path).c_str());
      std::fflush(stdout);
      return false;
    }
  }
  // A refused file at the path does not become the ".bak": the backup stays the last good list.
  platform::SafeWriteOptions options;
  if (!file_refused) options.backup_suffix = ".bak";
  const bool written = platform::write_file_safely(path, text, options) == platform::SafeWrite::written;
  // errno is read right after the write, before undo_file_aside or printf can change it.
  const std::string failure = written ? std::string() : write_failure_reason(path, errno);
  if (!written) platform::undo_file_aside(refused, aside);
  if (refused.empty()) {
    if (!written) std::printf("%s could not be written (%s); the file there stays as it was\n", path_text(path).c_str(),
                              failure.c_str());
  } else if (written) {
    // The joined strings are temporaries that last until printf returns, so their c_str() pointers
    // stay valid for the call.
    std::printf("%s cannot be used (%s); %s, and %s\n", path_text(refused).c_str(), why.c_str(),
                kept_aside_text(aside).c_str(),
                (file_refused ? "a new " + name + " has been written" : name + ".bak has been replaced").c_str());
  } else {
    std::printf("%s cannot be used (%s); it stays in place, as %s could not be written (%s)\n",
                path_text(refused).c_str(), why.c_str(), path_text(path).c_str(), failure.c_str());
  }
  std::fflush(stdout);
  return written;
}

bool write_text_safely(RuntimeServices& runtime, const std::filesystem::path& path, std::string_view text,
                       const FileReadRule& rule) {
  // Goes through the virtual write_file, so a fake handed in by a test receives the write.
  return runtime.write_file(path, text, rule);
}

std::span<const uint8_t> RuntimeServices::get_rom_image() { return quorl::get_rom_image(); }

std::vector<uint8_t> RuntimeServices::replace_rom_image(std::vector<uint8_t>&& bytes) {
  return quorl::replace_rom_image(std::move(bytes));
}

PatchedImageRules RuntimeServices::get_patched_image_rules() const { return quorl::patched_image_rules(); }

size_t RuntimeServices::get_base_event_count() const { return ::get_base_event_count(); }

const SectionIndexMap& RuntimeServices::get_section_index_map() const { return ::get_section_index_map(); }

BasePatchMap RuntimeServices::build_base_patch_map() const { return ::build_fixed_function_map(); }

RuntimeServices& default_runtime_services() {
  // Built on the first call. The class has no data members, so contexts that share this object
  // share no state through it.
  static RuntimeServices services;
  return services;
}

}  // namespace quorl::mods
