/*
 * Gives every faked address its own native function, because a plain function pointer cannot carry
 * a name or a closure. install_fake reserves a slot, and the slot's trampoline looks the fake up
 * by address, notes the call, answers v0 = 0 and runs the body, which may replace that answer.
 */
#include "tests/game/gameplay/fixture.h"

#include <array>
#include <map>
#include <utility>

namespace gptest {
namespace {

std::map<uint32_t, Fake>& fakes() {
  static std::map<uint32_t, Fake> table;
  return table;
}

// One native entry per slot; the slot number selects the fake through the address it was
// installed at.
constexpr int kSlots = 256;
uint32_t slot_address[kSlots];
int slot_count = 0;

template <int N>
void trampoline(uint8_t* rdram, quorl_context* ctx) {
  const Fake& f = fakes()[slot_address[N]];
  note(rdram, ctx, f.name);
  ctx->gpr[quorl::r_v0] = 0;
  if (f.body) f.body(rdram, ctx);
}

template <int... N>
constexpr auto make_table(std::integer_sequence<int, N...>) {
  return std::array<quorl_func*, sizeof...(N)>{&trampoline<N>...};
}
const auto kTrampolines = make_table(std::make_integer_sequence<int, kSlots>{});

}  // namespace

void install_fake(uint32_t vram, const std::string& name, std::function<void(uint8_t*, quorl_context*)> body) {
  // Faking an address again reuses its slot, so repeated set-ups do not use up the table.
  int slot = -1;
  for (int i = 0; i < slot_count; ++i) {
    if (slot_address[i] == vram) slot = i;
  }
  if (slot < 0) {
    ASSERT_LT(slot_count, kSlots);
    slot = slot_count++;
    slot_address[slot] = vram;
  }
  fakes()[vram] = Fake{name, std::move(body)};
  add_loaded_function(vram, kTrampolines[slot]);
}

}  // namespace gptest
