#include "runtime/timers.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "runtime/clock.h"
#include "runtime/messages.h"
#include "runtime/quorl.h"
#include "runtime/threads.h"

namespace tessim {

namespace {

using namespace timer_record;

// A timer to add, with the expiry `set_timer` gave it (the record's field may change again
// before the Timer Thread takes the action).
struct AddTimerAction {
  uint32_t timer;
  uint64_t expiry;
};

// Never destroyed: the Timer Thread is detached and runs until the process ends.
moodycamel::BlockingConcurrentQueue<AddTimerAction>& actions() {
  static auto* q = new moodycamel::BlockingConcurrentQueue<AddTimerAction>;
  return *q;
}
std::atomic<bool> g_started{false};

uint64_t addr(uint32_t a) { return quorl::sign_extend32(a); }

// 64-bit fields in host order: low half first.
uint64_t read_host64(uint8_t* rdram, uint32_t a) {
  return uint64_t{quorl::read_u32(rdram, addr(a))} |
         (uint64_t{quorl::read_u32(rdram, addr(a + 4))} << 32);
}
void write_host64(uint8_t* rdram, uint32_t a, uint64_t v) {
  quorl::write_u32(rdram, addr(a), static_cast<uint32_t>(v));
  quorl::write_u32(rdram, addr(a + 4), static_cast<uint32_t>(v >> 32));
}

// The active set, keyed on the Timer Thread's own copy of each expiry: the game may rewrite the
// record's field at any time, and a set keyed on it would lose its order.
class ActiveTimers {
 public:
  // Adds a timer, or moves an active one to its new expiry.
  void add(uint32_t timer, uint64_t expiry) {
    auto it = expiry_of_.find(timer);
    if (it != expiry_of_.end()) {
      order_.erase({it->second, timer});
      it->second = expiry;
    } else {
      expiry_of_.emplace(timer, expiry);
    }
    order_.insert({expiry, timer});
  }
  bool empty() const { return order_.empty(); }
  std::pair<uint64_t, uint32_t> take_earliest() {
    auto first = *order_.begin();
    order_.erase(order_.begin());
    expiry_of_.erase(first.second);
    return first;
  }

 private:
  std::set<std::pair<uint64_t, uint32_t>> order_;
  std::map<uint32_t, uint64_t> expiry_of_;
};

void apply(ActiveTimers& active, const AddTimerAction& a) { active.add(a.timer, a.expiry); }

void timer_thread(uint8_t* rdram) {
  name_native_thread("Timer Thread");
  check_native_priority(3);
  auto* active = new ActiveTimers;  // never destroyed, as the thread never ends
  for (;;) {
    AddTimerAction a;
    while (actions().try_dequeue(a)) apply(*active, a);
    while (active->empty()) {
      actions().wait_dequeue(a);
      apply(*active, a);
    }
    auto [expiry, timer] = active->take_earliest();
    const uint64_t deadline = ns_from_ticks(expiry);
    if (deadline >= clock().now_ns()) {
      bool arrived = clock().wait_until(
          [&](int64_t timeout_us) { return actions().wait_dequeue_timed(a, timeout_us); }, deadline);
      if (arrived) {
        active->add(timer, expiry);
        apply(*active, a);
        continue;
      }
    }
    // A periodic timer's record holds its next expiry before its message goes out: on the console
    // both happen in one interrupt, so no thread the message wakes ever sees the record between them.
    const uint32_t queue = quorl::read_u32(rdram, addr(timer + kQueue));
    const uint32_t message = quorl::read_u32(rdram, addr(timer + kMessage));
    const uint64_t interval = read_host64(rdram, timer + kInterval);
    if (interval != 0) {
      const uint64_t next = get_time() + interval;
      write_host64(rdram, timer + kExpiry, next);
      active->add(timer, next);
    }
    send_external_message(queue, message, false, EventKind::Timer);
  }
}

}  // namespace

int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval,
                  uint32_t queue, uint32_t message) {
  const uint64_t expiry = get_time() + (countdown != 0 ? countdown : interval);
  write_host64(rdram, timer + kExpiry, expiry);
  write_host64(rdram, timer + kInterval, interval);
  quorl::write_u32(rdram, addr(timer + kQueue), queue);
  quorl::write_u32(rdram, addr(timer + kMessage), message);
  actions().enqueue({timer, expiry});
  return 0;
}

void start_timer_thread(uint8_t* rdram) {
  if (g_started.exchange(true)) return;
  std::thread(timer_thread, rdram).detach();
}

}  // namespace tessim
