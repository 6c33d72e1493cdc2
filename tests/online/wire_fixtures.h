// Builders for the online wire tests: well-formed datagrams that a case then mutates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "online/game_frame.h"
#include "online/relay_link.h"

namespace wiretest {

using Bytes = std::vector<std::uint8_t>;

// A game frame: the header (payload length set from the payload) and the payload behind it.
inline Bytes frame_bytes(velk::GameFrameHeader h, const Bytes& payload = {}) {
  h.payload_length = static_cast<std::uint16_t>(payload.size());
  Bytes out(velk::kGameFrameHeaderSize);
  if (velk::encode_game_frame(h, out.data(), out.size()) == 0) return {};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline velk::GameFrameHeader header(std::uint8_t type, std::uint64_t session, std::uint16_t seat,
                                    std::uint8_t flags = velk::kFrameFlagRelayed) {
  velk::GameFrameHeader h;
  h.type = type;
  h.flags = flags;
  h.session_id = session;
  h.sender_seat = seat;
  h.sequence = 7;
  return h;
}

inline Bytes envelope_bytes(std::uint8_t kind, std::uint64_t session, std::uint16_t source,
                            std::uint16_t destination, const Bytes& payload = {}) {
  velk::RelayEnvelope e;
  e.kind = kind;
  e.session_id = session;
  e.source_seat = source;
  e.destination_seat = destination;
  e.payload = payload.data();
  e.payload_length = static_cast<std::uint16_t>(payload.size());
  Bytes out(velk::kRelayEnvelopeSize + payload.size());
  if (velk::encode_relay_envelope(e, out.data(), out.size()) == 0) return {};
  return out;
}

inline void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  put_u16(b, at, static_cast<std::uint16_t>(v >> 16));
  put_u16(b, at + 2, static_cast<std::uint16_t>(v));
}

inline std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The bytes without their last `drop` bytes.
inline Bytes truncated(Bytes b, std::size_t drop) {
  b.resize(b.size() - drop);
  return b;
}

// A frame whose header names another sender seat (which the encoder might refuse to write).
inline Bytes with_seat(Bytes frame, std::uint16_t seat) {
  put_u16(frame, 30, seat);
  return frame;
}

}  // namespace wiretest

namespace wiretest {

// A copy in a heap block of exactly its size, so that AddressSanitizer sees any read past it.
class Exact {
 public:
  explicit Exact(const Bytes& b) : size_(b.size()), data_(new std::uint8_t[b.empty() ? 1 : b.size()]) {
    for (std::size_t i = 0; i < size_; ++i) data_[i] = b[i];
  }
  const std::uint8_t* data() const { return size_ == 0 ? nullptr : data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> data_;
};

}  // namespace wiretest
