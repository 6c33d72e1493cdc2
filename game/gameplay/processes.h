#pragma once
// The process manager: the 1,024-record process pool with its free list, pending list and one
// list per kind, the 65-row handler table, the update, draw and message passes and the messages
// to the processes whose grid entries overlap a probe.
//
// A record is 68 bytes: +0 serial (0 = free), +4 kind 0..64, +8 16-bit link (record index, -1 =
// end); the fourteen words from +0xc belong to the kind. Lists are singly linked through +8.
// Handlers are reached only through the function map.
#include <cstdint>

#include "game/collision/contract.h"
#include "runtime/quorl.h"

namespace game {

constexpr uint32_t kProcessPool = 0x80224EF0;
constexpr uint32_t kProcessPoolEnd = 0x80235EF0;
constexpr uint32_t kProcessRecordSize = 68;
constexpr int kProcessRecordCount = 1024;
constexpr uint32_t kProcessFreeHead = 0x80224B50;      // s16
constexpr uint32_t kProcessHandlerTable = 0x80224B58;  // 65 rows {update, message, draw}
constexpr uint32_t kProcessKindHeads = 0x80224E68;     // 65 x s16
constexpr uint32_t kProcessPendingHead = 0x80235EF0;   // s16
constexpr uint32_t kProcessSpawnCounter = 0x80114CB0;
constexpr uint32_t kProcessRunFlags = 0x80114CB4;      // [phase][kind] bytes, 65 per phase
constexpr int kProcessKindCount = 65;
constexpr uint32_t kGridQueryWord = collision::grid::kVerticalTestSwitch;  // cleared before every overlap query
constexpr uint32_t kKind0MessageTable = 0x80114D3C;

// ProcessRecord fields that other subsystems read.
namespace process_record {
constexpr uint32_t kSerial = 0x0;  // the spawn counter when the record was taken; 0 = free
constexpr uint32_t kKind = 0x4;
constexpr uint32_t kLink = 0x8;    // s16: next record's index in its list, -1 = end
constexpr uint32_t kOwned = 0xC;   // the kind's first word; for kind 4 the UnitRecord
}  // namespace process_record

// One row of the handler table as initProcessHandlers stores it (0 = no handler).
struct ProcessHandlerRow {
  uint32_t update, message, draw;
};
extern const ProcessHandlerRow kProcessHandlerRows[kProcessKindCount];

void spawnProcess(uint8_t* rdram, quorl_context* ctx);               // 0x800A18D0
void allocProcessRecord(uint8_t* rdram, quorl_context* ctx);         // 0x800A19DC
void nextProcessOfKind(uint8_t* rdram, quorl_context* ctx);          // 0x800A1A28
void nextPendingProcessOfKind(uint8_t* rdram, quorl_context* ctx);   // 0x800A1A80
void releaseProcessRecord(uint8_t* rdram, quorl_context* ctx);       // 0x800A1AFC
void linkPendingProcesses(uint8_t* rdram, quorl_context* ctx);       // 0x800A1B44
void killProcess(uint8_t* rdram, quorl_context* ctx);                // 0x800A1BE0
void runProcessUpdates(uint8_t* rdram, quorl_context* ctx);          // 0x800A1D24
void drawProcesses(uint8_t* rdram, quorl_context* ctx);              // 0x800A1FDC
void messageAllProcesses(uint8_t* rdram, quorl_context* ctx);        // 0x800A2154
void initProcessHandlers(uint8_t* rdram, quorl_context* ctx);        // 0x800A22CC
void isProcessRecord(uint8_t* rdram, quorl_context* ctx);            // 0x800A2B74
void messageProcessesNearPoint(uint8_t* rdram, quorl_context* ctx);  // 0x800A2B9C
void broadcastAreaMessage(uint8_t* rdram, quorl_context* ctx);       // 0x800A2C6C
void reclaimDisposableObject(uint8_t* rdram, quorl_context* ctx);    // 0x800A2DFC
void spawnKind0Process(uint8_t* rdram, quorl_context* ctx);          // 0x800A2E30
void processKind0Update(uint8_t* rdram, quorl_context* ctx);         // 0x800A2E5C

}  // namespace game
