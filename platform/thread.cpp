/*
 * Sets and reads the calling thread's name through pthread, cutting it first because longer names
 * are refused outright.
 */
#include "platform/thread.h"

#include <pthread.h>

namespace platform {

void set_current_thread_name(const std::string& name) {
  std::string cut = name.substr(0, 15);
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

}  // namespace platform
