#include "game/audio/microcode/aspmain.h"

#include <cstdio>

#include "runtime/rsp.h"

namespace game::audio {

namespace {

using rsp::AudioTask;
namespace asp = rsp::asp;
namespace entry = rsp::entry;
namespace reg = rsp::reg;

// The message for an entry point that is none of the microcode's, with the register dump, eight
// registers to a line.
void report_unhandled_jump(const AudioTask& t, uint32_t target, int line) {
  std::printf("Unhandled jump target 0x%04X in microcode n_aspMain, coming from "
              "[port/pc/quorl/generated/n_aspMain:%d]\n",
              target, line);
  std::printf("Register dump: ");
  for (int r = 0; r < 32; r++) {
    if (r > 0) std::fputs(r % 8 == 0 ? "\n               " : " ", stdout);
    char name[4];
    std::snprintf(name, sizeof name, "r%d", r);
    std::printf("%-3s = %08X", name, r == 0 ? 0u : t.gpr[r]);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Commands that do not count leave the chunk's count as it is; once a whole round of DMEM has been
// fetched without a counted command, nothing has changed and the same commands come round again.
constexpr uint32_t kUncountedLimit = rsp::Dmem::kSize / 8;

}  // namespace

uint32_t n_aspMain(uint8_t* rdram, uint32_t) {
  AudioTask t(rdram, rsp::Dmem(tessim::rsp_dmem()));
  uint32_t& list = t.gpr[reg::kListAddress];
  uint32_t& list_left = t.gpr[reg::kListLeft];
  uint32_t& chunk_left = t.gpr[reg::kChunkLeft];
  uint32_t& pointer = t.gpr[reg::kCommandPointer];
  uint32_t& w0 = t.gpr[reg::kW0];
  uint32_t& w1 = t.gpr[reg::kW1];
  list = t.dmem.u32(asp::kListAddress);
  list_left = t.dmem.u32(asp::kListBytes);
  uint32_t uncounted = 0;
  do {
    // The counts are signed: a list size of 0x80000000 or more is negative and ends the loop.
    chunk_left = static_cast<int32_t>(list_left) > static_cast<int32_t>(asp::kChunkBytes)
                     ? asp::kChunkBytes
                     : list_left;
    rsp::dma_to_dmem(rdram, t.dmem, asp::kCommandBuffer, list, chunk_left - 1);
    pointer = asp::kCommandBuffer;
    do {
      list += 8;
      w0 = t.dmem.u32(pointer);
      w1 = t.dmem.u32(pointer + 4);
      const uint32_t target = (t.dmem.u16(asp::kJumpTable + ((w0 >> 23) & 0xFE)) & 0xFFF) | 0x1000;
      list_left -= 8;
      switch (target) {
        case entry::kSkip:
          if (++uncounted == kUncountedLimit) {
            std::printf("The command list of microcode n_aspMain never ends: %u commands in a row "
                        "are not counted (from DMEM 0x%03X)\n",
                        kUncountedLimit, (pointer + 8) & rsp::Dmem::kMask);
            std::fflush(stdout);
            return kAspExitEndlessList;
          }
          pointer += 8;
          continue;
        case entry::kClearBuff: rsp::clearbuff(t, w0, w1); break;
        case entry::kLoadBuff: rsp::loadbuff(t, w0, w1); break;
        case entry::kSaveBuff: rsp::savebuff(t, w0, w1); break;
        case entry::kLoadAdpcm: rsp::loadadpcm(t, w0, w1); break;
        case entry::kSetVol: rsp::setvol(t, w0, w1); break;
        case entry::kSetVolTail: rsp::setvol_tail(t, w0, w1); break;
        case entry::kInterleave: rsp::interleave(t, w0, w1); break;
        case entry::kDmemMove: rsp::dmemmove(t, w0, w1); break;
        case entry::kSetLoop: rsp::setloop(t, w0, w1); break;
        case entry::kAdpcm: rsp::adpcm(t, w0, w1); break;
        case entry::kNoOp: break;
        case entry::kResample: rsp::resample(t, w0, w1); break;
        case entry::kEnvMixer: rsp::envmixer(t, w0, w1); break;
        case entry::kMixer: rsp::mixer(t, w0, w1); break;
        default:
          report_unhandled_jump(t, target, __LINE__);
          return kAspExitUnhandledJump;
      }
      uncounted = 0;
      chunk_left -= 8;
      pointer += 8;
    } while (static_cast<int32_t>(chunk_left) > 0);
  } while (static_cast<int32_t>(list_left) > 0);
  return kAspExitDone;
}

}  // namespace game::audio
