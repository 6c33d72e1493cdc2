#include "runtime/messages.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <vector>

#include "runtime/quorl.h"
#include "runtime/threads.h"

namespace tessim {

namespace {

using namespace message_queue;

// Never destroyed: the Timer Thread (detached) and parked threads use it until the process ends.
moodycamel::BlockingConcurrentQueue<QueuedMessage>& external_queue() {
  static auto* q = new moodycamel::BlockingConcurrentQueue<QueuedMessage>;
  return *q;
}

std::atomic<bool> g_retry[kEventKindCount] = {};
// VI messages waiting in the external queue (send_retrace_message).
constexpr int kMostRetracesWaiting = 2;
std::atomic<int> g_retraces_waiting{0};

struct Registrations {
  std::mutex mutex;
  EventRegistration sp, si, ai, dp;
};
Registrations& registrations() {
  static auto* r = new Registrations;
  return *r;
}

uint64_t addr(uint32_t a) { return quorl::sign_extend32(a); }
int32_t field(uint8_t* rdram, uint32_t q, uint32_t offset) {
  return quorl::read_s32(rdram, addr(q + offset));
}
void set_field(uint8_t* rdram, uint32_t q, uint32_t offset, int32_t v) {
  quorl::write_u32(rdram, addr(q + offset), static_cast<uint32_t>(v));
}

int32_t wrap(int64_t index, int32_t capacity) {
  int64_t r = index % capacity;
  return static_cast<int32_t>(r < 0 ? r + capacity : r);
}

bool is_full(uint8_t* rdram, uint32_t q) { return field(rdram, q, kCount) >= field(rdram, q, kCapacity); }

// Stores into a queue that has room (front for jam) and wakes its first waiting receiver.
void store(uint8_t* rdram, uint32_t q, uint32_t message, bool jam) {
  const int32_t capacity = field(rdram, q, kCapacity);
  const int32_t count = field(rdram, q, kCount);
  int32_t first = field(rdram, q, kFirst);
  int32_t slot;
  if (jam) {
    first = wrap(int64_t{first} + capacity - 1, capacity);
    set_field(rdram, q, kFirst, first);
    slot = first;
  } else {
    slot = wrap(int64_t{first} + count, capacity);
  }
  const uint32_t buffer = static_cast<uint32_t>(field(rdram, q, kBuffer));
  quorl::write_u32(rdram, addr(buffer + 4u * static_cast<uint32_t>(slot)), message);
  set_field(rdram, q, kCount, count + 1);
  if (!tq_is_empty(rdram, q + kReceivers)) {
    make_thread_ready(rdram, tq_take_first(rdram, q + kReceivers));
  }
}

void enqueue(const QueuedMessage& m) {
  if (m.queue == 0) return;  // no queue registered: nothing to deliver to
  external_queue().enqueue(m);
}

// A message taken from the external queue is out of it for good (stored, or dropped at a full
// queue) unless it is kept for a retry.
void taken(const QueuedMessage& m, bool kept) {
  if (m.retrace && !kept) g_retraces_waiting.fetch_sub(1);
}

EventRegistration* registration(Registrations& r, EventKind kind) {
  switch (kind) {
    case EventKind::SP: return &r.sp;
    case EventKind::SI: return &r.si;
    case EventKind::AI: return &r.ai;
    case EventKind::DP: return &r.dp;
    default: return nullptr;
  }
}

int32_t send(uint8_t* rdram, uint32_t q, uint32_t message, uint32_t flag, bool jam) {
  if (!on_game_thread()) {
    enqueue({q, message, jam, false});
    return 0;
  }
  deliver_pending_external_messages(rdram);
  bool stored = put_message(rdram, q, message, jam, flag == kMesgBlock);
  preempt_if_higher_ready(rdram);
  return stored ? 0 : -1;
}

}  // namespace

// ---- console queues ----------------------------------------------------------------------------

void create_message_queue(uint8_t* rdram, uint32_t q, uint32_t buffer, int32_t capacity) {
  quorl::write_u32(rdram, addr(q + kReceivers), 0);
  quorl::write_u32(rdram, addr(q + kSenders), 0);
  set_field(rdram, q, kCount, 0);
  set_field(rdram, q, kFirst, 0);
  set_field(rdram, q, kCapacity, capacity);
  quorl::write_u32(rdram, addr(q + kBuffer), buffer);
}

bool put_message(uint8_t* rdram, uint32_t q, uint32_t message, bool jam, bool block) {
  while (is_full(rdram, q)) {
    // A caller without a record of its own (the Game Start Thread) cannot wait in a list.
    if (!block || current_record() == 0) return false;
    tq_insert(rdram, q + kSenders, current_record());
    block_and_dispatch(rdram);
  }
  store(rdram, q, message, jam);
  return true;
}

int32_t send_message(uint8_t* rdram, uint32_t q, uint32_t message, uint32_t flag) {
  return send(rdram, q, message, flag, false);
}

int32_t jam_message(uint8_t* rdram, uint32_t q, uint32_t message, uint32_t flag) {
  return send(rdram, q, message, flag, true);
}

int32_t receive_message(uint8_t* rdram, uint32_t q, uint32_t message_addr, uint32_t flag) {
  deliver_pending_external_messages(rdram);
  if (field(rdram, q, kCount) == 0) {
    if (flag != kMesgBlock || current_record() == 0) {
      preempt_if_higher_ready(rdram);
      return -1;
    }
    while (field(rdram, q, kCount) == 0) {
      tq_insert(rdram, q + kReceivers, current_record());
      block_and_dispatch(rdram);
    }
  }
  const int32_t first = field(rdram, q, kFirst);
  if (message_addr != 0) {
    const uint32_t buffer = static_cast<uint32_t>(field(rdram, q, kBuffer));
    quorl::write_u32(rdram, addr(message_addr),
                     quorl::read_u32(rdram, addr(buffer + 4u * static_cast<uint32_t>(first))));
  }
  set_field(rdram, q, kCount, field(rdram, q, kCount) - 1);
  set_field(rdram, q, kFirst, wrap(int64_t{first} + 1, field(rdram, q, kCapacity)));
  if (!tq_is_empty(rdram, q + kSenders)) make_thread_ready(rdram, tq_take_first(rdram, q + kSenders));
  preempt_if_higher_ready(rdram);
  return 0;
}

// ---- events ------------------------------------------------------------------------------------

std::mutex& event_mutex() { return registrations().mutex; }

void set_event_message(uint32_t event, uint32_t q, uint32_t message) {
  Registrations& r = registrations();
  std::lock_guard lock(r.mutex);
  EventRegistration value{q, message};
  switch (event) {
    case 4: r.sp = value; break;
    case 5: r.si = value; break;
    case 6: r.ai = value; break;
    case 9: r.dp = value; break;
    default: break;
  }
}

EventRegistration event_registration_locked(EventKind kind) {
  EventRegistration* reg = registration(registrations(), kind);
  return reg ? *reg : EventRegistration{};
}

void post_event_locked(EventKind kind) {
  EventRegistration reg = event_registration_locked(kind);
  send_external_message(reg.queue, reg.message, false, kind);
}

void post_event(EventKind kind) {
  std::lock_guard lock(event_mutex());
  post_event_locked(kind);
}

// ---- external messages -------------------------------------------------------------------------

void set_retry_flags(const uint8_t flags[kEventKindCount]) {
  for (int k = 0; k < kEventKindCount; k++) g_retry[k].store(flags[k] != 0, std::memory_order_release);
}

bool retry_flag(EventKind kind) {
  auto k = static_cast<int>(kind);
  return k < kEventKindCount && g_retry[k].load(std::memory_order_acquire);
}

void send_external_message(uint32_t q, uint32_t message, bool jam, EventKind kind) {
  enqueue({q, message, jam, retry_flag(kind)});
}

bool send_retrace_message(uint32_t q, uint32_t message) {
  if (q == 0) return false;
  // Only the VI Thread posts retraces, so the count cannot pass the limit between the two steps.
  if (g_retraces_waiting.load() >= kMostRetracesWaiting) return false;
  g_retraces_waiting.fetch_add(1);
  external_queue().enqueue({q, message, false, retry_flag(EventKind::VI), true});
  return true;
}

void deliver_pending_external_messages(uint8_t* rdram) {
  std::vector<QueuedMessage> kept;
  QueuedMessage m;
  while (external_queue().try_dequeue(m)) {
    const bool stored = !is_full(rdram, m.queue);
    if (stored) store(rdram, m.queue, m.message, m.jam);
    if (!stored && m.retry) kept.push_back(m);
    taken(m, !stored && m.retry);
  }
  for (const QueuedMessage& k : kept) external_queue().enqueue(k);
}

bool deliver_one_external_message(uint8_t* rdram, int64_t timeout_ms) {
  QueuedMessage m;
  if (timeout_ms < 0) {
    external_queue().wait_dequeue(m);
  } else if (!external_queue().wait_dequeue_timed(m, timeout_ms * 1000)) {
    return false;
  }
  const bool stored = put_message(rdram, m.queue, m.message, m.jam, false);
  if (!stored && m.retry) external_queue().enqueue(m);
  taken(m, !stored && m.retry);
  return true;
}

// ---- waiting inside game code (the scheduler's, kept here beside the external queue) ----------

void yield_game_thread(uint8_t* rdram) {
  deliver_one_external_message(rdram, 1);
  preempt_if_higher_ready(rdram);
}

void idle_forever(uint8_t* rdram) {
  // Messages that did not fit wait here rather than in the external queue while the idle thread
  // keeps the token: nothing can make room before another thread runs, and taking them again and
  // again would spin a core. They go back to the external queue, in order, before the token is
  // handed on, so they are retried exactly when they would have been.
  std::vector<QueuedMessage> kept;
  for (;;) {
    QueuedMessage m;
    external_queue().wait_dequeue(m);
    const bool stored = put_message(rdram, m.queue, m.message, m.jam, false);
    if (!stored && m.retry) kept.push_back(m);
    taken(m, !stored && m.retry);
    const uint32_t self = current_record();
    if (self != 0 && !tq_is_empty(rdram, kRunQueue) &&
        read_thread_priority(rdram, tq_first(rdram, kRunQueue)) > read_thread_priority(rdram, self)) {
      for (const QueuedMessage& k : kept) external_queue().enqueue(k);
      kept.clear();
      preempt_if_higher_ready(rdram);
    }
  }
}

}  // namespace tessim
