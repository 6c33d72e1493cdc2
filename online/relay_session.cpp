/*
 * Drives one relay registration from opening the transport to exchanging game frames, leaving the
 * protocol rules to the link and the I/O to the transport. The order is open, register_token,
 * await_bound until it gives true, then drain or receive and send; a call made in the wrong state
 * fails without touching the transport. A failure to open or to send the first registration ends
 * in the failed state, which only close leaves. Refused datagrams are counted by reason, and their
 * log lines are spaced out by the clock values the caller passes in.
 */
#include "online/relay_session.h"

#include <cstdio>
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
  // Kept apart from the state because a failed session may or may not have an open transport:
  // close must shut it after a failed registration, but not after a failed open.
  transport_opened_ = true;
  state_ = kOpened;
  return true;
}

bool RelaySession::register_token(bool as_host, std::uint64_t session_id, std::span<const std::uint8_t> token) {
  if (state_ != kOpened || token.data() == nullptr || token.empty()) return false;
  if (!link_.begin_registration(as_host ? RelayLink::kHost : RelayLink::kClient, session_id, token.data(),
                                token.size()))
    return false;
  if (!send_register_datagram()) {
    link_.reset();
    state_ = kFailed;
    return false;
  }
  state_ = kRegistrationSent;
  registrations_sent_ = 1;
  // No clock is passed in here, so the first timed await_bound that finds no reply supplies the
  // starting time.
  register_timed_ = false;
  return true;
}

bool RelaySession::await_bound() {
  if (state_ != kRegistrationSent) return false;
  std::uint8_t datagram[kRelayMaxDatagram];
  // Read on past what is not the reply, as a drain does: junk from the relay's address, or data
  // that overtook the reply, must not leave it waiting behind them.
  for (std::size_t read = 0; read < kRelayDrainDatagrams; ++read) {
    const std::size_t length = transport_.receive(datagram);
    if (length == 0) return false;
    if (link_.accept_bound_reply(datagram, length)) {
      state_ = kBound;
      return true;
    }
  }
  return false;
}

bool RelaySession::await_bound(std::uint64_t now_ns) {
  if (await_bound()) return true;
  // The untimed overload gives false both for no reply and for a wrong state; only the first may
  // lead to a resend.
  if (state_ != kRegistrationSent) return false;
  if (!register_timed_) {
    register_timed_ = true;
    registered_at_ns_ = now_ns;
    return false;
  }
  // With a first call at 1.00 s, the first call at or after 1.25 s resends. The clock must not run
  // backwards, as the unsigned difference would wrap to a huge value and resend at once.
  if (now_ns - registered_at_ns_ < kRelayRegisterResendNs) return false;
  registered_at_ns_ = now_ns;
  // The link holds the token until it is bound, so the datagram is the one first sent. A send
  // that fails here (a relay not yet there) leaves the wait going: the next interval tries again.
  if (send_register_datagram()) ++registrations_sent_;
  return false;
}

bool RelaySession::send_register_datagram() {
  std::uint8_t datagram[kRelayMaxDatagram];
  const std::size_t length = link_.build_register_datagram(datagram, sizeof datagram);
  const bool sent = length != 0 && transport_.send({datagram, length});
  // The register datagram carries the token: wipe this copy too.
  explicit_bzero(datagram, sizeof datagram);
  return sent;
}

// The link's result is a view into the local datagram, so the frame has to be copied out before
// returning. The buffer size is checked last, so kTooLarge is reported only for a frame that
// passed the other rules.
RelayReceipt RelaySession::receive(std::span<std::uint8_t> out) {
  RelayReceipt r;
  if (state_ != kBound) return r;
  std::uint8_t datagram[kRelayMaxDatagram];
  const std::size_t length = transport_.receive(datagram);
  if (length == 0) return r;
  const auto frame = link_.accept_data(datagram, length, &r.refusal);
  if (!frame) return r;
  if (out.data() == nullptr || frame->length > out.size()) {
    r.refusal = RelayRefusal::kTooLarge;
    return r;
  }
  std::memcpy(out.data(), frame->frame, frame->length);
  r.length = frame->length;
  r.source_seat = frame->source_seat;
  return r;
}

// On 0 the caller's source_seat keeps its old value.
std::size_t RelaySession::receive(std::span<std::uint8_t> out, std::uint16_t& source_seat) {
  const RelayReceipt r = receive(out);
  if (r.length != 0) source_seat = r.source_seat;
  return r.length;
}

void RelaySession::note_refusal(RelayRefusal reason, std::uint64_t now_ns, const RelayRefusalLog& log) {
  const auto i = static_cast<std::size_t>(reason);
  if (i >= kRelayRefusalKinds) return;
  ++refusals_.total[i];
  ++refusals_.unsaid[i];
  // A reason's first refusal is said at once. If more follow at 1 s, 2 s and 5 s, the line at 5 s
  // reports 3 datagrams over 5,000 ms.
  if (!refusals_.said[i] || now_ns - refusals_.said_at[i] >= kRelayRefusalLogPeriodNs) say(i, now_ns, log);
}

// Reports what note_refusal held back when no further refusal of that reason arrives to trigger a
// line. A nonzero unsaid count implies an earlier line, so said_at is set.
void RelaySession::say_refusals(std::uint64_t now_ns, const RelayRefusalLog& log) {
  for (std::size_t i = 0; i < kRelayRefusalKinds; ++i) {
    if (refusals_.unsaid[i] != 0 && now_ns - refusals_.said_at[i] >= kRelayRefusalLogPeriodNs) say(i, now_ns, log);
  }
}

void RelaySession::say(std::size_t reason, std::uint64_t now_ns, const RelayRefusalLog& log) {
  const std::uint64_t over = refusals_.said[reason] ? now_ns - refusals_.said_at[reason] : 0;
  // Without a log the counts are still marked as said; the totals are unaffected.
  if (log) log(static_cast<RelayRefusal>(reason), refusals_.unsaid[reason], over);
  refusals_.unsaid[reason] = 0;
  refusals_.said_at[reason] = now_ns;
  refusals_.said[reason] = true;
}

std::uint64_t RelayRefusals::all() const {
  std::uint64_t n = 0;
  for (std::uint64_t t : total) n += t;
  return n;
}

std::string describe_relay_refusals(RelayRefusal reason, std::uint64_t count, std::uint64_t over_ns) {
  std::string line = "refused " + std::to_string(count) + (count == 1 ? " datagram" : " datagrams") + " from the relay";
  if (over_ns != 0) line += " in the last " + std::to_string(over_ns / 1'000'000) + " ms";
  return line + ": " + relay_refusal_text(reason);
}

std::string refused_since(std::uint32_t more) {
  return more == 0 ? "" : " (" + std::to_string(more) + " more refused since the last line)";
}

// Captures the pointer and not the text, so the prefix must outlive the returned log; a string
// literal does.
RelayRefusalLog print_relay_refusals(const char* prefix) {
  return [prefix](RelayRefusal reason, std::uint64_t count, std::uint64_t over_ns) {
    std::fprintf(stderr, "%s %s\n", prefix, describe_relay_refusals(reason, count, over_ns).c_str());
    std::fflush(stderr);
  };
}

bool RelaySession::send(std::uint16_t destination_seat, std::span<const std::uint8_t> frame) {
  if (state_ != kBound) return false;
  std::uint8_t datagram[kRelayMaxDatagram];
  const std::size_t length = link_.wrap_data(destination_seat, frame.data(), frame.size(), datagram, sizeof datagram);
  return length != 0 && transport_.send({datagram, length});
}

// The refusal counts and their log times are kept, so they carry over if the session is opened
// again.
void RelaySession::close() {
  link_.reset();
  registrations_sent_ = 0;
  register_timed_ = false;
  if (transport_opened_) {
    transport_.close();
    transport_opened_ = false;
  }
  state_ = kIdle;
}

}  // namespace velk
