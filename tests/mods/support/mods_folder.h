#pragma once
// A mods folder in a temporary directory and a mod manager that loads it for the game "velkor"
// with the product's code steps, into a console-memory window at the mods' load address.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/loading.h"
#include "mods/manager.h"
#include "tests/mods/support/loading_runtime.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace modtest {

// "mod.json" of a mod for "velkor" with `id`, display name `name` (the id when empty) and any
// further members (`extra`: JSON members, each followed by a comma).
std::string mod_manifest(const std::string& id, const std::string& extra = {}, const std::string& name = {});

class ModsFolder {
 public:
  ModsFolder();
  ~ModsFolder();

  // A folder package `name` holding `files` (file name -> bytes).
  void add_folder(const std::string& name, const std::map<std::string, std::string>& files);
  // A packaged mod (zip archive) `file_name` holding `files`.
  void add_archive(const std::string& file_name, const std::map<std::string, std::string>& files);
  // Copies a file into the mods folder under `name`.
  void add_file(const std::filesystem::path& source, const std::string& name);

  // Opens the folder's packages (the first time), enables every one and loads them. The standard
  // output of the load is kept in `output`.
  std::vector<quorl::mods::ModLoadErrorDetails> load();
  void unload();

  quorl::mods::ModHandle& mod(const std::string& id);
  uint8_t* rdram() const { return memory.rdram(); }

  LoadingRuntime runtime;
  testsupport::TempDir dir;
  std::filesystem::path mods;
  testsupport::ConsoleMemory memory;
  std::unique_ptr<quorl::mods::ModContext> context;
  std::string output;
  uint32_t bytes_used = 0;

 private:
  bool opened_ = false;
};

// Text of a symbol file or binary, as package files hold them.
std::string file_text(const std::vector<uint8_t>& bytes);

}  // namespace modtest
