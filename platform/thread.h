#pragma once
// Naming of native threads.
#include <string>

namespace platform {

// Names the calling thread. Linux keeps 15 bytes of a name: "Game Start Thread" shows as
// "Game Start Thre".
void set_current_thread_name(const std::string& name);

// The calling thread's name as the system keeps it.
std::string current_thread_name();

}  // namespace platform
