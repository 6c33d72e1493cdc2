// Hand-built cold-boot frames for the handshake tests.
#pragma once

#include <cstdint>

#include "online/game_frame.h"
#include "online/session_settings.h"
#include "tests/online/wire_fixtures.h"

namespace coldboottest {

using wiretest::Bytes;

// A cold-boot frame as a peer sends it, with its session settings; `payload_size` other than 18
// cuts or pads the message.
inline Bytes cold_boot_frame(std::uint64_t session, std::uint16_t sender, std::uint8_t step, std::uint32_t seed,
                             std::uint32_t nonce, std::size_t payload_size = velk::kColdBootMessageSize,
                             std::uint32_t sequence = 1, const velk::SessionSettings& settings = {}) {
  velk::GameFrameHeader h = wiretest::header(velk::kFrameTypeReport, session, sender, 5);
  h.sequence = sequence;
  Bytes payload(velk::kColdBootMessageSize);
  const velk::ColdBootMessage m{step, seed, nonce, settings.extended_visibility ? velk::kColdBootExtendedVisibility : 0u};
  velk::encode_cold_boot_message(m, payload.data(), payload.size());
  payload.resize(payload_size);
  return wiretest::frame_bytes(h, payload);
}

}  // namespace coldboottest
