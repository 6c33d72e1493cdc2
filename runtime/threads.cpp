/*
 * Runs console threads as native threads that pass one run token between them. The token is a
 * signal on the target context's semaphore, and a thread that gives it up parks on its own
 * semaphore until its turn returns. spawn_game_thread binds a context to a record and starts the
 * native thread parked, launch_game_thread makes it runnable, and from then on the run queue,
 * sorted by priority, decides who is next. A thread whose entry returns clears its binding, passes
 * the token on and leaves its context to the cleaner, which joins and frees it.
 */
#include "runtime/threads.h"

#include <concurrentqueue/blockingconcurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include <stdexcept>
#include <thread>

#include "platform/thread.h"
#include "runtime/callbacks.h"
#include "runtime/quorl.h"
#include "runtime/run_state.h"

namespace tessim {

// The native companion of one console thread.
struct UltraThreadContext {
  std::thread thread;
  moodycamel::LightweightSemaphore run;      // signalled to hand this thread the run token
  moodycamel::LightweightSemaphore started;  // signalled once the thread has named itself
};

namespace {

using namespace thread_record;

uint32_t g_run_queue_head = 0;  // touched only by the token holder

thread_local bool t_game_thread = false;
// 0 means the caller has no record: launch_game_thread then signals the target directly, and
// preempt_if_higher_ready does nothing.
thread_local uint32_t t_current_record = 0;
thread_local UltraThreadContext* t_context = nullptr;

// Never destroyed: finishing threads may push onto it while the process ends.
moodycamel::BlockingConcurrentQueue<UltraThreadContext*>& cleaner_queue() {
  static auto* q = new moodycamel::BlockingConcurrentQueue<UltraThreadContext*>;
  return *q;
}
std::thread* g_cleaner = nullptr;

// Widens a console address with its sign bit: 0x80001000 becomes 0xFFFFFFFF80001000.
uint64_t addr(uint32_t a) { return quorl::sign_extend32(a); }

uint32_t rd(uint8_t* rdram, uint32_t record, uint32_t offset) {
  return quorl::read_u32(rdram, addr(record + offset));
}
void wr(uint8_t* rdram, uint32_t record, uint32_t offset, uint32_t v) {
  quorl::write_u32(rdram, addr(record + offset), v);
}
int32_t priority_of(uint8_t* rdram, uint32_t record) {
  return static_cast<int32_t>(rd(rdram, record, kPriority));
}

UltraThreadContext* context_of(uint8_t* rdram, uint32_t record) {
  uint64_t low = rd(rdram, record, kContext);
  uint64_t high = rd(rdram, record, kContext + 4);
  return reinterpret_cast<UltraThreadContext*>(static_cast<uintptr_t>((high << 32) | low));
}
// Splits the pointer low word first, the layout context_of puts together again; change the two as
// a pair.
void bind_context(uint8_t* rdram, uint32_t record, UltraThreadContext* ctx) {
  uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ctx));
  wr(rdram, record, kContext, static_cast<uint32_t>(v));
  wr(rdram, record, kContext + 4, static_cast<uint32_t>(v >> 32));
}

// The slot that holds a queue's head: the native run-queue head or a word in console memory.
uint32_t head(uint8_t* rdram, uint32_t queue) {
  return queue == kRunQueue ? g_run_queue_head : quorl::read_u32(rdram, addr(queue));
}

// Waking is not enough to go on: if the record was bound to another context while this thread was
// parked, the comparison fails and the exception unwinds to game_thread_main.
void await_run_token(uint8_t* rdram) {
  t_context->run.wait();
  if (context_of(rdram, t_current_record) != t_context) throw thread_terminated();
}

// The semaphore counts, so a signal that arrives before the other side has begun to wait is not
// lost.
void hand_over_to_thread(uint8_t* rdram, uint32_t target) {
  context_of(rdram, target)->run.signal();
  await_run_token(rdram);
}

void dispatch_next_thread(uint8_t* rdram) {
  // tq_take_first needs a non-empty queue; with head 0 it would treat address 0 as a record.
  if (tq_is_empty(rdram, kRunQueue)) throw std::runtime_error("No threads left to run!\n");
  uint32_t next = tq_take_first(rdram, kRunQueue);
  context_of(rdram, next)->run.signal();
}

void game_thread_main(uint8_t* rdram, uint32_t record, uint32_t entry, uint32_t argument,
                      UltraThreadContext* ctx) {
  t_current_record = record;
  t_game_thread = true;
  t_context = ctx;
  name_native_thread(game_thread_name(rdram, record));
  // Naming reads the record, so the creator is held in spawn_game_thread until this point.
  ctx->started.signal();
  bool run = true;
  try {
    await_run_token(rdram);
  } catch (const thread_terminated&) {
    run = false;
  }
  if (run && context_of(rdram, record) == ctx) {
    try {
      quorl::run_game_thread_entry(rdram, entry, rd(rdram, record, kStartSp), argument);
    } catch (const thread_terminated&) {
    }
  }
  // The binding is tested again because the entry may have been unwound by thread_terminated; the
  // record then belongs to another context and must not be cleared here.
  if (run && context_of(rdram, record) == ctx) {
    // Must come before the dispatch: once the token is passed on, this thread may no longer touch
    // console memory.
    bind_context(rdram, record, nullptr);
    dispatch_next_thread(rdram);
  }
  // Last use of ctx by this thread. It cannot free the context itself, since that holds its own
  // std::thread, which has to be joined first.
  cleaner_queue().enqueue(ctx);
}

void thread_cleaner() {
  name_native_thread("Thread Cleaner");
  while (!quorl::exit_flag_set()) {
    UltraThreadContext* ctx = nullptr;
    // The timeout is 10,000 microseconds, so the exit flag is looked at about every 10 ms even
    // when no thread finishes.
    if (!cleaner_queue().wait_dequeue_timed(ctx, 10'000)) continue;
    if (ctx->thread.joinable()) ctx->thread.join();
    delete ctx;
  }
}

}  // namespace

// ---- thread queues ---------------------------------------------------------------------------------

bool tq_is_empty(uint8_t* rdram, uint32_t queue) { return head(rdram, queue) == 0; }

uint32_t tq_first(uint8_t* rdram, uint32_t queue) { return head(rdram, queue); }

void tq_insert(uint8_t* rdram, uint32_t queue, uint32_t record) {
  const int32_t p = priority_of(rdram, record);
  // `prev` 0 stands for the head slot.
  uint32_t prev = 0;
  uint32_t cur = head(rdram, queue);
  // The strict comparison puts a newcomer ahead of its equals: 10 entering a queue of 20, 10, 5
  // stops at the old 10 and gives 20, 10 (new), 10, 5.
  while (cur != 0 && priority_of(rdram, cur) > p) {
    prev = cur;
    cur = rd(rdram, cur, kNext);
  }
  wr(rdram, record, kNext, cur);
  if (prev == 0) {
    if (queue == kRunQueue) {
      g_run_queue_head = record;
    } else {
      quorl::write_u32(rdram, addr(queue), record);
    }
  } else {
    wr(rdram, prev, kNext, record);
  }
  wr(rdram, record, kQueue, queue);
}

uint32_t tq_take_first(uint8_t* rdram, uint32_t queue) {
  uint32_t first = head(rdram, queue);
  uint32_t next = rd(rdram, first, kNext);
  if (queue == kRunQueue) {
    g_run_queue_head = next;
  } else {
    quorl::write_u32(rdram, addr(queue), next);
  }
  // The record's next word keeps its old value; tq_insert overwrites it when the record enters a
  // queue again.
  wr(rdram, first, kQueue, 0);
  return first;
}

bool tq_unlink(uint8_t* rdram, uint32_t queue, uint32_t record) {
  if (queue == 0) return false;
  uint32_t prev = 0;
  uint32_t cur = head(rdram, queue);
  while (cur != 0) {
    if (cur == record) {
      uint32_t next = rd(rdram, cur, kNext);
      if (prev == 0) {
        if (queue == kRunQueue) {
          g_run_queue_head = next;
        } else {
          quorl::write_u32(rdram, addr(queue), next);
        }
      } else {
        wr(rdram, prev, kNext, next);
      }
      return true;
    }
    prev = cur;
    cur = rd(rdram, cur, kNext);
  }
  return false;
}

// ---- scheduling ------------------------------------------------------------------------------------

void make_thread_ready(uint8_t* rdram, uint32_t record) {
  tq_insert(rdram, kRunQueue, record);
  quorl::write_u16(rdram, addr(record + kState), 1);
}

void block_and_dispatch(uint8_t* rdram) {
  dispatch_next_thread(rdram);
  await_run_token(rdram);
}

// The queue is in descending order, so testing its head is enough. With the caller at 10, a head
// at 10 returns false, while a head at 11 is taken out, the caller is queued and the token moves.
bool preempt_if_higher_ready(uint8_t* rdram) {
  const uint32_t cur = t_current_record;
  if (cur == 0 || tq_is_empty(rdram, kRunQueue)) return false;
  const uint32_t first = tq_first(rdram, kRunQueue);
  if (priority_of(rdram, first) <= priority_of(rdram, cur)) return false;
  tq_take_first(rdram, kRunQueue);
  make_thread_ready(rdram, cur);
  hand_over_to_thread(rdram, first);
  return true;
}

void spawn_game_thread(uint8_t* rdram, uint32_t record, uint32_t id, uint32_t entry,
                       uint32_t argument, uint32_t stack_pointer, uint32_t priority) {
  wr(rdram, record, kNext, 0);
  wr(rdram, record, kQueue, 0);
  wr(rdram, record, kPriority, priority);
  wr(rdram, record, kId, id);
  quorl::write_u16(rdram, addr(record + kState), 0);
  // game_thread_main reads this word back when the thread first runs: 0x80200000 is stored as
  // 0x801FFFF0.
  wr(rdram, record, kStartSp, stack_pointer - 16);
  auto* ctx = new UltraThreadContext;
  // Bound before the native thread exists, because await_run_token compares the record with the
  // thread's own context. Rebinding a record is also what makes its former thread unwind when it
  // wakes.
  bind_context(rdram, record, ctx);
  ctx->thread = std::thread(game_thread_main, rdram, record, entry, argument, ctx);
  ctx->started.wait();
}

void launch_game_thread(uint8_t* rdram, uint32_t record) {
  if (t_current_record != 0) {
    make_thread_ready(rdram, record);
    preempt_if_higher_ready(rdram);
  } else {
    // The record skips the run queue, so its queue field stays 0 and a later priority change has
    // nothing to relink.
    quorl::write_u16(rdram, addr(record + kState), 1);
    context_of(rdram, record)->run.signal();
  }
}

void change_thread_priority(uint8_t* rdram, uint32_t record, int32_t priority) {
  const uint32_t t = record != 0 ? record : t_current_record;
  if (t == 0) return;  // a caller without a record of its own
  if (priority_of(rdram, t) == priority) return;
  wr(rdram, t, kPriority, static_cast<uint32_t>(priority));
  const uint32_t queue = rd(rdram, t, kQueue);
  // A thread that stands in no queue (it is running, finished, or was launched by the Game Start
  // Thread) keeps only the new priority.
  if (t != t_current_record && quorl::read_u16(rdram, addr(t + kState)) != 0 && queue != 0) {
    // Order is set only on insertion, so a queued record has to be taken out and put back. The new
    // priority is already stored, which tq_insert relies on; tq_unlink searches by address and is
    // not affected by it.
    tq_unlink(rdram, queue, t);
    tq_insert(rdram, queue, t);
  }
  // Needed both when another thread was raised above the caller and when the caller lowered itself
  // below a ready thread.
  preempt_if_higher_ready(rdram);
}

int32_t read_thread_priority(uint8_t* rdram, uint32_t record) {
  const uint32_t t = record != 0 ? record : t_current_record;
  if (t == 0) return 0;
  return priority_of(rdram, t);
}

// ---- the calling native thread ---------------------------------------------------------------------

bool on_game_thread() { return t_game_thread; }
uint32_t current_record() { return t_current_record; }

void adopt_calling_thread() {
  t_game_thread = true;
  t_current_record = 0;
}

void name_native_thread(const std::string& name) { platform::set_current_thread_name(name); }

void check_native_priority(int level) {
  if (level < 0 || level > 4) throw std::runtime_error("Invalid thread priority!");
}

// Reads the record's id, or hands the record to the host's slot, so the record must be filled in
// before the native thread starts.
std::string game_thread_name(uint8_t* rdram, uint32_t record) {
  if (auto slot = callbacks().threads.name_game_thread) {
    std::string out;
    slot(out, reinterpret_cast<const ThreadRecord*>(quorl::host_ptr(rdram, addr(record))));
    return out;
  }
  return "Game Thread " + std::to_string(static_cast<int32_t>(rd(rdram, record, kId)));
}

// ---- the thread cleaner ----------------------------------------------------------------------------

void start_cleaner_thread() {
  if (g_cleaner) return;
  g_cleaner = new std::thread(thread_cleaner);
}

// Blocks until the cleaner's loop ends, which happens only after the exit flag is set. A second
// call finds the thread no longer joinable and returns.
void join_cleaner_thread() {
  if (g_cleaner && g_cleaner->joinable()) g_cleaner->join();
}

}  // namespace tessim
