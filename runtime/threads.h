#pragma once
// Console threads and their scheduling.
//
// Every console thread is backed by one native thread, but only the holder of the run token
// executes translated code: the token passes from thread to thread, always to the
// highest-priority ready one, and a thread gives it up only inside library calls (receiving from
// an empty queue, sending to a full one, starting or re-prioritising a thread, yielding, idling).
// There is no time slicing.
//
// The queues live where the console library keeps them: in the thread records in console
// memory, linked through their first word. Only the head of the run queue is a native variable.
// Records, queues in console memory and the run-queue head are touched only by the token holder
// (or, before the first console thread runs, by the Game Start Thread), so they need no lock.
// Native threads never touch them: they post through the external message queue
// (runtime/messages.h).
//
// Every operation takes the console-memory base; records and queues are console addresses.
#include <cstdint>
#include <exception>
#include <string>

namespace tessim {

// ---- the thread record in console memory ----------------------------------------------------------

// Offsets of the fields the runtime uses in a console thread record; every other word is left
// as the game wrote it.
namespace thread_record {
constexpr uint32_t kNext = 0x00;      // u32: next record of the queue the thread stands in; 0 ends it
constexpr uint32_t kPriority = 0x04;  // s32: larger runs first
constexpr uint32_t kQueue = 0x08;     // u32: head word of the queue it stands in; kRunQueue; 0 none
constexpr uint32_t kState = 0x10;     // u16: 0 created, 1 started
constexpr uint32_t kId = 0x14;        // s32: the id given at creation
constexpr uint32_t kContext = 0x20;   // host pointer (word 0x20 low half, 0x24 high half); 0 once finished
constexpr uint32_t kStartSp = 0x28;   // u32: stack pointer given at creation minus 16
}  // namespace thread_record

// The host view of a thread record (what a host pointer to console address R shows: words in
// host order, so the halfword at console 0x10 sits at host offset 0x12). Handed to the host's
// thread-naming slot.
struct ThreadRecord {
  uint32_t next;
  int32_t priority;
  uint32_t queue;
  uint32_t word_0c;
  uint16_t halfword_12;
  uint16_t state;
  int32_t id;
  uint32_t words_18[2];
  uint64_t context;
  uint32_t start_sp;
};
static_assert(sizeof(ThreadRecord) == 0x30);

// The name of the run queue in a record's queue field and in the thread-queue operations.
constexpr uint32_t kRunQueue = 0xFFFFFFFFu;

// Unwinds a game thread whose record has been taken from it (re-created while it was parked).
class thread_terminated : public std::exception {
 public:
  const char* what() const noexcept override { return "console thread terminated"; }
};

// ---- behind the console library ------------------------------------------------------------------

// osCreateThread: fills the record, starts its native thread and returns once that thread has
// named itself (so names are given in creation order). The thread waits for the run token.
void spawn_game_thread(uint8_t* rdram, uint32_t record, uint32_t id, uint32_t entry,
                       uint32_t argument, uint32_t stack_pointer, uint32_t priority);
// osStartThread. From a console thread: the record becomes ready and runs at once when it has a
// strictly higher priority. From the Game Start Thread (no record): it runs at once beside it.
void launch_game_thread(uint8_t* rdram, uint32_t record);
// osSetThreadPri; record 0 means the calling thread.
void change_thread_priority(uint8_t* rdram, uint32_t record, int32_t priority);
// osGetThreadPri; record 0 means the calling thread.
int32_t read_thread_priority(uint8_t* rdram, uint32_t record);

// ---- scheduler steps (used by the message queues) -------------------------------------------------

// Inserts the record into the run queue and marks it started.
void make_thread_ready(uint8_t* rdram, uint32_t record);
// The caller has inserted itself into the queue it waits in: hands the token to the first ready
// thread and parks until it gets the token back.
void block_and_dispatch(uint8_t* rdram);
// Hands the token to the first ready thread when its priority is strictly higher than the
// caller's; the caller goes back into the run queue ahead of its equals. Equal never switches.
// Gives true when the token was handed over (the caller has it again on return).
bool preempt_if_higher_ready(uint8_t* rdram);

// Thread queues: a head word at console address `queue` (or kRunQueue), records chained through
// `next` in descending priority; a record entering goes ahead of its equals.
bool tq_is_empty(uint8_t* rdram, uint32_t queue);
uint32_t tq_first(uint8_t* rdram, uint32_t queue);
void tq_insert(uint8_t* rdram, uint32_t queue, uint32_t record);
// Unlinks the first record, clears its queue field and gives it (the queue must not be empty).
uint32_t tq_take_first(uint8_t* rdram, uint32_t queue);
// Unlinks `record` from the chain; false when not found or `queue` is 0. Its queue field stays.
bool tq_unlink(uint8_t* rdram, uint32_t queue, uint32_t record);

// ---- waiting inside game code --------------------------------------------------------------------

// For native busy-wait hooks inside a game thread: waits at most 1 ms for one external message
// and delivers it, then lets a higher-priority ready thread run.
void yield_game_thread(uint8_t* rdram);
// The idle thread's endless loop: delivers external messages as they come and lets higher
// ready threads run. Never returns.
[[noreturn]] void idle_forever(uint8_t* rdram);

// ---- the calling native thread ---------------------------------------------------------------------

// Whether the calling native thread may call the console-library replacements.
bool on_game_thread();
// The record the calling thread runs (0 for a thread with none).
uint32_t current_record();
// Marks the calling thread as a game thread with no record (the Game Start Thread).
void adopt_calling_thread();
// Sets the calling native thread's name (the platform keeps 15 bytes).
void name_native_thread(const std::string& name);
// Accepts the native priority levels 0..4 (they change nothing on this platform); any other level
// throws std::runtime_error "Invalid thread priority!".
void check_native_priority(int level);
// The name of a console thread's native thread: the host's naming slot, or "Game Thread <id>".
std::string game_thread_name(uint8_t* rdram, uint32_t record);

// ---- the thread cleaner ----------------------------------------------------------------------------

// Joins and frees the native threads of finished console threads until the exit flag is set.
void start_cleaner_thread();
// Joins the cleaner; does nothing when it never started.
void join_cleaner_thread();

}  // namespace tessim
