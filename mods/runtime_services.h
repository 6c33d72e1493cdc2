#pragma once
// What the mod manager asks of the runtime. Each `ModContext` is given one of these; the built-in
// one stands in until the runtime installs its own, and tests hand in fakes.
#include <filesystem>
#include <ios>
#include <iosfwd>

#include "mods/version.h"

namespace quorl::mods {

class RuntimeServices {
 public:
  virtual ~RuntimeServices() = default;

  // The project's version, written into every mod settings file as "quorl_version".
  virtual Version get_project_version() const;

  // The safe write of settings files: open path + ".temp" for writing (the stream is not good
  // when the file cannot be created) ...
  virtual void open_temp_output(std::ofstream& stream, const std::filesystem::path& path,
                                std::ios::openmode mode);
  // ... then copy the previous file (when there is one) to path + ".bak", copy the ".temp" file
  // over the path and remove it. False when a step fails.
  virtual bool commit_temp_file(const std::filesystem::path& path);
  // Readers fall back to path + ".bak": reopens `stream` on it.
  virtual void open_backup_input(std::ifstream& stream, const std::filesystem::path& path,
                                 std::ios::openmode mode);
};

// The built-in services: real files, project version 0.0.0.
RuntimeServices& default_runtime_services();

}  // namespace quorl::mods
