#include "mods/runtime_services.h"

#include <unistd.h>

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

Version RuntimeServices::get_project_version() const { return quorl::get_project_version(); }

std::filesystem::path RuntimeServices::set_file_aside(const std::filesystem::path& path, std::string& error) {
  return quorl::set_file_aside(path, error);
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
  return rule.refusal ? rule.refusal(doc) : std::string();
}

namespace {

// Writes the file with its previous one kept as the ".bak". The backup is a second name of the
// previous file, taken before the write and renamed into place once the new file is in: whole at
// every moment, and unchanged by a failed write.
bool write_keeping_backup(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path backup = path;
  backup += ".bak";
  std::filesystem::path backup_temporary = backup;
  backup_temporary += ".tmp";
  ::unlink(backup_temporary.c_str());
  const bool had_previous = ::link(path.c_str(), backup_temporary.c_str()) == 0;
  const bool written = platform::write_file_safely(path, text) == platform::SafeWrite::written;
  if (had_previous && (!written || ::rename(backup_temporary.c_str(), backup.c_str()) != 0)) {
    ::unlink(backup_temporary.c_str());
  }
  return written;
}

// Sets aside `file`, which the reader refuses for `why`, before the write of `path` would replace
// it. False, with the line that nothing is written, when it cannot be.
bool keep_before_write(RuntimeServices& runtime, const std::filesystem::path& file, const std::string& why,
                       const std::filesystem::path& path, const char* replaced) {
  std::string error;
  const std::filesystem::path aside = runtime.set_file_aside(file, error);
  if (aside.empty()) {
    std::printf("%s cannot be used (%s) and cannot be set aside (%s); %s is not written, so that nothing "
                "replaces it\n",
                path_text(file).c_str(), why.c_str(), error.c_str(), path_text(path).c_str());
  } else {
    std::printf("%s cannot be used (%s); it is kept as %s before %s\n", path_text(file).c_str(), why.c_str(),
                path_text(aside.filename()).c_str(), replaced);
  }
  std::fflush(stdout);
  return !aside.empty();
}

}  // namespace

bool RuntimeServices::write_file(const std::filesystem::path& path, std::string_view text, const FileReadRule& rule) {
  const std::string name = path_text(path.filename());
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    const std::string why = file_refusal(path, rule);
    if (!why.empty()) {
      // Set aside, it leaves the ".bak" as it is: the write has no previous file to keep.
      if (!keep_before_write(*this, path, why, path, ("a new " + name + " is written").c_str())) return false;
    } else {
      const std::filesystem::path backup = append_path_suffix(path, ".bak");
      const std::string backup_why = file_refusal(backup, rule);
      if (!backup_why.empty() &&
          !keep_before_write(*this, backup, backup_why, path, (name + ".bak is replaced").c_str())) {
        return false;
      }
    }
  }
  return write_keeping_backup(path, text);
}

bool write_text_safely(RuntimeServices& runtime, const std::filesystem::path& path, std::string_view text,
                       const FileReadRule& rule) {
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
  static RuntimeServices services;
  return services;
}

}  // namespace quorl::mods
