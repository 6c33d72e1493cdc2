/*
 * Keeps a non-owning Runtime override; while null, runtime() uses default_runtime().
 */
#include "app/runtime_api.h"

namespace app {

namespace {
Runtime* current = nullptr;
}

Runtime& runtime() { return current != nullptr ? *current : default_runtime(); }

void set_runtime(Runtime* runtime) { current = runtime; }

}  // namespace app
