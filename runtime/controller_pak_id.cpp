// The identity check of an emulated pak: its ID block and the two check halfwords in it.
#include "runtime/controller_pak.h"

namespace quorl {

bool ControllerPakImage::id_block_intact() const {
  constexpr size_t kIdBlock = 0x20;
  const auto& b = bytes();
  auto be16 = [&](size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); };
  uint16_t sum = 0;
  for (size_t k = 0; k < 28; k += 2) sum = static_cast<uint16_t>(sum + be16(kIdBlock + k));
  return be16(kIdBlock + 28) == sum && be16(kIdBlock + 30) == static_cast<uint16_t>(0xFFF2 - sum);
}

bool controller_pak_id_intact(int channel) {
  if (channel < 0 || channel >= kPakChannels) return false;
  return controller_pak_image(channel).id_block_intact();
}

}  // namespace quorl
