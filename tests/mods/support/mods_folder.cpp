/*
 * Fills a mods folder on disk and takes it through scanning, enabling and loading with one
 * ModContext. Only the first load() scans the folder, so packages have to be added before it; a
 * load() after unload() works on the mods already opened.
 */
#include "tests/mods/support/mods_folder.h"

#include <gtest/gtest.h>

#include "mods/packages.h"
#include "mods/translator/decoder.h"
#include "tests/mods/support/zip_writer.h"

namespace modtest {

namespace fs = std::filesystem;
using namespace quorl::mods;

// The texts go into the JSON unescaped, so a quote or backslash in them must already be escaped.
// `extra` needs its closing comma because another member follows it.
std::string mod_manifest(const std::string& id, const std::string& extra, const std::string& name) {
  return R"({"game_id":"velkor","id":")" + id + R"(","display_name":")" + (name.empty() ? id : name) +
         R"(","version":"1.0.0","authors":[],)" + extra + R"("minimum_quorl_version":"0.0.0"})";
}

std::string file_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// `dir` is declared before `mods` in the class, so the temporary directory exists when this path
// is built from it.
ModsFolder::ModsFolder() : mods(dir / "mods") {
  // As the start-up does before mods load.
  Mipsforge::configure_instruction_decoder();
  fs::create_directories(mods);
  context = std::make_unique<ModContext>(runtime, std::chrono::milliseconds(50));
  context->register_game_mod_id("velkor");
  context->set_mod_config_folder(dir / "mod_config");
}

// Unloading happens here because the runtime and the console memory, being members, are still
// alive in the destructor's body.
ModsFolder::~ModsFolder() {
  if (context) unload_mods(*context);
}

void ModsFolder::add_folder(const std::string& name, const std::map<std::string, std::string>& files) {
  fs::create_directories(mods / name);
  for (const auto& [file, bytes] : files) testsupport::write_text(mods / name / file, bytes);
}

void ModsFolder::add_archive(const std::string& file_name, const std::map<std::string, std::string>& files) {
  write_zip(mods / file_name, files);
}

void ModsFolder::add_file(const fs::path& source, const std::string& name) {
  fs::copy_file(source, mods / name, fs::copy_options::overwrite_existing);
}

std::vector<ModLoadErrorDetails> ModsFolder::load() {
  // GoogleTest allows one capture of standard output at a time, so load() cannot be called while a
  // test captures it itself.
  testing::internal::CaptureStdout();
  if (!opened_) {
    scan_mods_folder(*context, mods);
    for (const ModHandle& opened : context->opened_mods) context->enable_mod(opened.manifest.mod_id);
    opened_ = true;
  }
  auto errors = load_mods(*context, "velkor", "", rdram(), kModLoadAddress, bytes_used);
  output = testing::internal::GetCapturedStdout();
  return errors;
}

void ModsFolder::unload() { unload_mods(*context); }

// The id leads to a position in opened_mods; at() throws for an id that was not opened.
ModHandle& ModsFolder::mod(const std::string& id) { return context->opened_mods.at(context->opened_mods_by_id.at(id)); }

}  // namespace modtest
