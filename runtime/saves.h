#pragma once
// Save memory and the save file: sized by the game's save type, loaded from
// "<app>/saves/[<subfolder>/]<name>.bin" and written back by the save writer thread, which
// gathers a burst of writes (10 ms quiet, or 129 requests) into one safe write
// (runtime/safe_file.h). A transfer never waits for the disk.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quorl {

// The current save type (set by the game start from the registered game) and its size:
// 1 = 512 bytes, 2 = 2,048, 3 = 0x8000, 4 and 5 = 0x20000, any other 0.
int32_t get_save_type();
void set_save_type(int32_t type);
size_t save_memory_size(int32_t type);
// True for save types 3 and 5: the only ones whose save memory the game reaches by DMA.
bool save_type_allows_sram();

// Save memory in cartridge order, guarded by `save_mutex`.
std::mutex& save_mutex();
std::vector<uint8_t>& save_memory_locked();
// One write request to the save writer (after a transfer into save memory).
void signal_save_write();

// Sets the save path (no subfolder, the selected game's id), sizes and loads save memory, and
// starts the save writer.
void init_saving(uint8_t* rdram);
// (Re)loads save memory from the save file or its backup; zeros without either. A shorter file
// fills only its length. A file of another size than the save, or one that cannot be read (the
// backup is read then), is said in a line and, before the writer's next write, set aside under
// the first free name "<file>.bad", ".bad2", ... so that the player's file is never replaced.
// Creating the folder raises the file-system error when it fails.
void load_save_file();
void set_save_file_path(const std::string& subfolder, const std::string& name);
std::filesystem::path get_save_file_path();
// Flushes pending writes to the current file, then switches to the new one and loads it. The
// subfolder (may be empty) and the name must each be one plain path element that keeps the path
// under <app>/saves; otherwise the error is reported and the current file kept.
void change_save_file(const std::string& subfolder, const std::string& name);
// Joins the save writer after the exit flag (nothing when it never started); it writes every
// request pending at the exit first.
void join_save_writer();

// Counters of the writer: safe writes committed, bursts that failed, and the number of requests
// each committed write covered.
uint64_t save_commit_count();
// Failed writes, each counted once its line has been given.
uint64_t save_failure_count();
std::vector<uint32_t> save_burst_sizes();

// The text reported when a burst could not be written; the report adds the save file and the
// system's reason in parentheses.
extern const char* const kSaveWriteFailedText;

}  // namespace quorl
