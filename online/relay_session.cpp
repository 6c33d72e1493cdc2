#include "online/relay_session.h"

#include <cstring>
#include <string.h>  // explicit_bzero

namespace velk {

RelaySession::RelaySession(OnlineIo& transport) : transport_(transport) { link_.reset(); }

RelaySession::~RelaySession() { close(); }

bool RelaySession::open() {
  if (state_ != kIdle) return false;
  if (!transport_.open()) {
    state_ = kFailed;
    return false;
  }
  transport_opened_ = true;
  state_ = kOpened;
  return true;
}

bool RelaySession::register_token(bool as_host, std::uint64_t session_id, std::span<const std::uint8_t> token) {
  if (state_ != kOpened || token.data() == nullptr || token.empty()) return false;
  if (!link_.begin_registration(as_host ? RelayLink::kHost : RelayLink::kClient, session_id, token.data(),
                                token.size()))
    return false;
  std::uint8_t datagram[kRelayMaxDatagram];
  const std::size_t length = link_.build_register_datagram(datagram, sizeof datagram);
  const bool sent = length != 0 && transport_.send({datagram, length});
  // The register datagram carries the token: wipe this copy too.
  explicit_bzero(datagram, sizeof datagram);
  if (!sent) {
    link_.reset();
    state_ = kFailed;
    return false;
  }
  state_ = kRegistrationSent;
  return true;
}

bool RelaySession::await_bound() {
  if (state_ != kRegistrationSent) return false;
  std::uint8_t datagram[kRelayMaxDatagram];
  const std::size_t length = transport_.receive(datagram);
  if (length == 0 || !link_.accept_bound_reply(datagram, length)) return false;
  state_ = kBound;
  return true;
}

std::size_t RelaySession::receive(std::span<std::uint8_t> out, std::uint16_t& source_seat) {
  if (state_ != kBound) return 0;
  std::uint8_t datagram[kRelayMaxDatagram];
  const std::size_t length = transport_.receive(datagram);
  if (length == 0) return 0;
  const auto frame = link_.accept_data(datagram, length);
  if (!frame || out.data() == nullptr || frame->length > out.size()) return 0;
  std::memcpy(out.data(), frame->frame, frame->length);
  source_seat = frame->source_seat;
  return frame->length;
}

bool RelaySession::send(std::uint16_t destination_seat, std::span<const std::uint8_t> frame) {
  if (state_ != kBound) return false;
  std::uint8_t datagram[kRelayMaxDatagram];
  const std::size_t length = link_.wrap_data(destination_seat, frame.data(), frame.size(), datagram, sizeof datagram);
  return length != 0 && transport_.send({datagram, length});
}

void RelaySession::close() {
  link_.reset();
  if (transport_opened_) {
    transport_.close();
    transport_opened_ = false;
  }
  state_ = kIdle;
}

}  // namespace velk
