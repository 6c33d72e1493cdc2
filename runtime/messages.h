#pragma once
// Console message queues, the external message queue and the system-event registrations.
//
// The game keeps its message queues in console memory. Only the holder of the run token changes
// them (runtime/threads.h). Native threads (the Timer, Gfx, SP Task and VI threads, cartridge
// DMA, the controller replacements) post through one external message queue instead; game threads
// deliver what is waiting there at the start of every send, jam and receive, and while they idle
// or yield.
#include <cstdint>
#include <mutex>

namespace tessim {

// Offsets of a console message queue record.
namespace message_queue {
constexpr uint32_t kReceivers = 0x00;  // head word of the thread queue waiting to receive
constexpr uint32_t kSenders = 0x04;    // head word of the thread queue waiting to send into it full
constexpr uint32_t kCount = 0x08;      // s32: messages held
constexpr uint32_t kFirst = 0x0C;      // s32: slot of the oldest message
constexpr uint32_t kCapacity = 0x10;   // s32: number of slots
constexpr uint32_t kBuffer = 0x14;     // u32: console address of the 32-bit slots
}  // namespace message_queue

// The console's OS_MESG_BLOCK; every other flag value means "do not block".
constexpr uint32_t kMesgBlock = 1;

// Kinds of messages posted by native threads, in the order of the host's retry flags.
enum class EventKind : uint8_t { Timer = 0, SP = 1, SI = 2, AI = 3, VI = 4, PI = 5, DP = 6 };
constexpr int kEventKindCount = 7;

// An element of the external message queue.
struct QueuedMessage {
  uint32_t queue = 0;    // console address of a message queue record
  uint32_t message = 0;
  bool jam = false;      // put at the front
  bool retry = false;    // kept and retried later while the queue is full
  bool retrace = false;  // the VI message (send_retrace_message)
};

// ---- behind the console library (on game threads) ---------------------------------------------

// osCreateMesgQueue.
void create_message_queue(uint8_t* rdram, uint32_t queue, uint32_t buffer, int32_t capacity);
// osSendMesg and osJamMesg: 0 when stored, -1 when a non-blocking call found the queue full.
// From a thread that is not a game thread the message goes through the external queue (result 0).
int32_t send_message(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t flag);
int32_t jam_message(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t flag);
// osRecvMesg: 0 when a message was taken (written to `message_addr` unless it is 0), -1 when a
// non-blocking call found the queue empty.
// A game thread without a record (the Game Start Thread) cannot wait in a queue's lists: its
// blocking calls answer as non-blocking ones.
int32_t receive_message(uint8_t* rdram, uint32_t queue, uint32_t message_addr, uint32_t flag);
// osSetEventMesg: event 4 SP, 5 SI, 6 AI, 9 DP; every other event number is ignored.
void set_event_message(uint32_t event, uint32_t queue, uint32_t message);

// ---- posting from native threads --------------------------------------------------------------

// Takes the host's seven retry flags (byte k non-zero sets kind k's flag). Once, at runtime start,
// before any service thread runs.
void set_retry_flags(const uint8_t flags[kEventKindCount]);
bool retry_flag(EventKind kind);

// Posts {queue, message, jam} with the retry flag of `kind`; never blocks, any thread. A message
// naming queue 0 is dropped: no queue was registered for it.
void send_external_message(uint32_t queue, uint32_t message, bool jam, EventKind kind);

// Posts the VI message of a retrace unless two are waiting in the external queue already (the two
// retraces of one of the game's frames at 30 a second, which a frame's wait for its turn spans: an
// online frame waiting for its peer or for the authority's tick): then this retrace's is dropped,
// as the console drops an interrupt's message that finds its queue full. A game thread can keep
// the run token for many retraces (its native thread waits for a core of a busy machine, a level
// load decompresses, an online frame waits long); delivered together, the retraces that came
// meanwhile would reach the game's scheduler back to back, faster than a console's ever come, and
// the scheduler, which ticks the audio thread on every retrace until the audio frame's task is
// published, would fill the audio thread's tick queue and then block on it while the audio thread
// waits for its task, for ever. Gives whether it posted.
bool send_retrace_message(uint32_t queue, uint32_t message);

// The event mutex: guards the SP, SI, AI and DP registrations (and the video state of the VI
// Thread, which shares it).
std::mutex& event_mutex();
// The registered {queue, message} of SP, SI, AI or DP (VI lives in the video state and gives
// {0, 0} here). The caller holds the event mutex.
struct EventRegistration {
  uint32_t queue = 0;
  uint32_t message = 0;
};
EventRegistration event_registration_locked(EventKind kind);
// Posts the registered message of SP, SI, AI or DP with its kind (nothing when no queue is
// registered): `post_event` takes the event mutex, `post_event_locked` expects the caller to hold it.
void post_event(EventKind kind);
void post_event_locked(EventKind kind);

// ---- delivery (token holder only) -------------------------------------------------------------

// Stores a message as a send does: while the queue is full, gives false when not `block`, else
// waits in its senders list (a caller without a record gives false); then stores (front for jam)
// and makes the first waiting receiver ready.
bool put_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
// Delivers everything waiting in the external queue without switching: what does not fit is kept
// for later when its retry flag is set and dropped otherwise.
void deliver_pending_external_messages(uint8_t* rdram);
// Waits for one external message (at most `timeout_ms` milliseconds; negative waits without limit)
// and stores it without blocking; a message that does not fit goes back to the external queue when
// its retry flag is set. Gives false on time-out.
bool deliver_one_external_message(uint8_t* rdram, int64_t timeout_ms);

}  // namespace tessim
