#pragma once
// Writes zip archives (packaged mods, "mfm") with libzip.
#include <filesystem>
#include <map>
#include <string>

namespace modtest {

// Entry name -> bytes; `stored` entries are not compressed. Fails the running test when libzip
// refuses.
void write_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& files,
               bool stored = false);

}  // namespace modtest
