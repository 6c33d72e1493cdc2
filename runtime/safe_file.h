#pragma once
// Safe writes of whole files and the setting aside of files the program cannot use, shared by
// the save file, the Controller Pak files, the stored cartridge image, settings.ini, mods.json and
// mod configuration. Their readers use platform::read_regular_file.
//
// A safe write goes to "<path>.temp", the old file is kept as "<path>.bak" when asked, and the
// temporary file is renamed over the path, so a reader finds either the old or the new file whole,
// never a part of one.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quorl {

// The path with `suffix` (UTF-8) appended to its last element: "a/b.bin" + ".bak" = "a/b.bin.bak".
std::filesystem::path append_path_suffix(const std::filesystem::path& path, const std::string& suffix);
// A path from a UTF-8 text.
std::filesystem::path utf8_to_path(const std::string& text);

// A safe write of `bytes` that keeps the old file as the backup: the bytes go to path + ".temp",
// flushed, the old file is copied to path + ".bak", the temporary file is renamed over `path` and
// the folder synced (platform::write_file_safely). False when a step failed; `path` then holds
// the old file whole and no temporary file is left.
bool write_file_with_backup(const std::filesystem::path& path, std::span<const uint8_t> bytes);
// The same safe write without a backup. False when a step failed; `path` then holds the old file
// whole (or nothing, when there was none) and no temporary file is left.
bool replace_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// How the safe writes put the bytes into the open temporary file (descriptor `fd`): true when all
// were written. Tests install one that fails part-way, as a full disk does; null restores the
// plain write.
using TempFileWriter = bool (*)(int fd, std::span<const uint8_t> bytes);
void set_temp_file_writer(TempFileWriter writer);

// Renames the file at `path` to the first free name of "<path>.bad", "<path>.bad2", "<path>.bad3",
// ..., never replacing a file there (platform::set_file_aside). The new path, or empty (with the
// reason in `error`) when it could not be renamed.
std::filesystem::path set_file_aside(const std::filesystem::path& path, std::string& error);
// The game's write of `bytes` to `path` (a save or Controller Pak file) that replaces files the
// program could not read or use: `refused` names those among `path` and its ".bak". Each is first
// kept under the first free name of "<file>.bad", "<file>.bad2", ... (platform::keep_file_aside: a
// file that can be read is copied and stays at its name until the write replaces it; one that
// cannot is moved; when a copy of the same bytes was kept before, that one is named), then `path`
// is written safely, without a refused `path` becoming its ".bak". After the write, one line for
// each file kept: "<what> <file> is set aside as <name>; a new <made> file has been written".
// When a file cannot be kept, or the write fails, what was kept is taken back
// (platform::undo_file_aside), so the player's files stay at their names as they were, still in
// effect at the next start, and false is returned with `failure` naming the file and the
// system's reason (for the caller's one line; nothing else is said).
bool write_replacing_refused_files(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                   const std::vector<std::filesystem::path>& refused, const char* what,
                                   const char* made, std::string& failure);

}  // namespace quorl
