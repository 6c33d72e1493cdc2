#pragma once
// The one folder where the program keeps what it writes for the user: settings.ini, the crash
// log, texture packs, the renderer's files, cartridge saves and online files.
#include <filesystem>
#include <optional>

namespace app {

// Looks for "portable.txt" (a regular file, links followed) beside the program at `program`
// (the running executable's own path) and, when there is one, makes "userdata" beside it the
// portable folder. Forgets any portable folder found before. Run once at start-up.
void detect_portable_folder(const std::filesystem::path& program);

// The portable folder the last detect_portable_folder found, if any.
std::optional<std::filesystem::path> portable_folder();

// The data folder, first match wins: $VELK_DATA_DIR (taken as given), the portable folder,
// "Velkor" under $LOCALAPPDATA, then under $APPDATA, then "Velkor" in the platform's per-user
// data folder; an empty variable counts as unset. Does not create the folder. Throws
// std::filesystem::filesystem_error when no per-user folder can be found.
std::filesystem::path data_folder();

}  // namespace app
