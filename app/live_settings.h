#pragma once
// The live settings of the process: one record, read and changed under `settings_mutex`, and the
// hand-over through which the settings overlay's Apply & Save reaches the input side.
//
// Lock order: the audio output's lock before `settings_mutex`, never the reverse; the pending
// record's own lock may be taken while `settings_mutex` is held.
#include <mutex>

#include "app/settings.h"

namespace app {

// The lock of `live_settings`.
std::mutex& settings_mutex();

// The live record: the defaults until start-up loads settings.ini into it. Read and written under
// `settings_mutex` once the runtime's threads run.
Settings& live_settings();

// Apply & Save: makes `settings` the record pending for the input side; a record still pending
// is replaced.
void set_pending_settings(const Settings& settings);

// The input side's poll: when a record is pending, copies it into `live`, forgets it and gives
// true; otherwise gives false and leaves `live` alone.
bool take_pending_settings(Settings& live);

}  // namespace app
