/*
 * Keeps the installed mod system in one atomic pointer, read anew on each call, with a
 * never-destroyed do-nothing object answering for null.
 */
#include "runtime/mod_services.h"

#include <atomic>

namespace runtime {
namespace {
ModServices& builtin() {
  static ModServices* none = new ModServices;
  return *none;
}
std::atomic<ModServices*> installed{nullptr};
}  // namespace

ModServices& mod_services() {
  ModServices* s = installed.load(std::memory_order_acquire);
  return s ? *s : builtin();
}

void set_mod_services(ModServices* services) { installed.store(services, std::memory_order_release); }

}  // namespace runtime
