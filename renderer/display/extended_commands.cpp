/*
 * Runs the renderer's own display-list commands. handleExtensionCommand checks the magic number,
 * then sets or clears the extended opcode, calls or branches to a list, or marks a word in memory.
 * runExtendedCommand takes the low 24 bits of w0 as an index into one process-wide handler table,
 * which ExtendedCommandTable::fill must have filled first. The handlers unpack bit fields and pass
 * them to the RSP, the RDP or the State. Those that span several commands move the shared cursor c
 * with nextCommand, so they take what they need from a command before advancing, and return
 * without applying anything when the list ends early.
 */
#include "renderer/display/extended_commands.h"

#include "renderer/display/rdp.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"

namespace Vexel {

// Static initialisation leaves each handler null, so runExtendedCommand ignores an index until
// fill has written the table.
std::array<CommandHandler, ExtendedCommandTable::kCount> ExtendedCommandTable::handlers{};
std::array<const char*, ExtendedCommandTable::kCount> ExtendedCommandTable::names{};
std::atomic<bool> ExtendedCommandTable::filled{false};

namespace {

inline uint32_t w0(const uint32_t* command) { return commandWord(command, 0); }
inline uint32_t w1(const uint32_t* command) { return commandWord(command, 1); }
// The cast to int16_t keeps the sign: an upper half of 0xFFF0 reads as -16, not 65520.
inline int16_t high16(uint32_t word) { return static_cast<int16_t>(word >> 16); }
inline int16_t low16(uint32_t word) { return static_cast<int16_t>(word & 0xffff); }

// The corners of a rectangle or scissor in the command after the current one (s16 halves, high
// half first). False when the list ends before it.
struct Corners {
  int32_t ulx, uly, lrx, lry;
};
bool readCorners(State& state, const uint32_t*& c, Corners& out) {
  // c is a reference to the caller's cursor, so after a success the caller also stands on the
  // corner command and can step on from there.
  if (!state.nextCommand(c)) return false;
  out = {high16(w0(c)), low16(w0(c)), high16(w1(c)), low16(w1(c))};
  return true;
}

// Origins in bits 0-11 and 12-23 and the four offsets in the next command.
bool readAlignment(State& state, const uint32_t*& c, ExtendedAlignment& align) {
  // The origins must be taken before nextCommand replaces c. With w1 = 0x00200100 the left origin
  // is 0x100 and the right origin 0x200.
  const uint32_t word = w1(c);
  align.leftOrigin = static_cast<uint16_t>(word & 0xfff);
  align.rightOrigin = static_cast<uint16_t>((word >> 12) & 0xfff);
  if (!state.nextCommand(c)) return false;
  align.leftOffset = high16(w0(c));
  align.topOffset = low16(w0(c));
  align.rightOffset = high16(w1(c));
  align.bottomOffset = low16(w1(c));
  return true;
}

void texRectAligned(State& state, const uint32_t*& c) {
  // Three commands make up this one. The tile, origins and flip come from the first, and the word
  // is copied because readCorners moves c off it.
  const uint32_t word = w1(c);
  const uint8_t tile = static_cast<uint8_t>(word & 7);
  ExtendedAlignment align;
  align.leftOrigin = static_cast<uint16_t>((word >> 3) & 0xfff);
  align.rightOrigin = static_cast<uint16_t>((word >> 15) & 0xfff);
  const bool flip = ((word >> kExtendedTexRectFlipBit) & 1) != 0;
  Corners r;
  // The order of the two calls matters: the first steps to the corners, the second to the texture
  // coordinates. If either command is absent, nothing is drawn.
  if (!readCorners(state, c, r) || !state.nextCommand(c)) return;
  const uint32_t coords = w0(c), steps = w1(c);
  state.rdp->drawTexRectAligned(r.ulx, r.uly, r.lrx, r.lry, tile, high16(coords), low16(coords), high16(steps),
                                low16(steps), flip, align);
}

void fillRectAligned(State& state, const uint32_t*& c) {
  ExtendedAlignment align;
  // With no tile or mode in front of them, the origins start at bit 0 here, unlike in the texture
  // rectangle (bit 3) and the scissor (bit 2).
  align.leftOrigin = static_cast<uint16_t>(w1(c) & 0xfff);
  align.rightOrigin = static_cast<uint16_t>((w1(c) >> 12) & 0xfff);
  Corners r;
  if (!readCorners(state, c, r)) return;
  state.rdp->fillRectAligned(r.ulx, r.uly, r.lrx, r.lry, align);
}

void viewportWithOrigin(State& state, const uint32_t*& c) {
  const uint16_t origin = static_cast<uint16_t>(w1(c) & 0xfff);
  if (!state.nextCommand(c)) return;
  // The second command carries the viewport's address in w1; its w0 is not read. The offsets are
  // passed as 0, whereas viewportOrigin takes them from the list and passes no address.
  state.rsp->setViewportWithOrigin(w1(c), origin, 0, 0);
}

void scissorAligned(State& state, const uint32_t*& c) {
  const uint32_t word = w1(c);
  // The mode fills bits 0-1, which puts the origins at bits 2-13 and 14-25. With w1 = 0x00400402
  // the mode is 2 and both origins are 0x100.
  const uint8_t mode = static_cast<uint8_t>(word & 3);
  ExtendedAlignment align;
  align.leftOrigin = static_cast<uint16_t>((word >> 2) & 0xfff);
  align.rightOrigin = static_cast<uint16_t>((word >> 14) & 0xfff);
  Corners r;
  if (!readCorners(state, c, r)) return;
  state.rdp->setScissorAligned(mode, r.ulx, r.uly, r.lrx, r.lry, align);
}

void rectAlignment(State& state, const uint32_t*& c) {
  ExtendedAlignment align;
  if (!readAlignment(state, c, align)) return;
  state.rdp->setRectAlignment(align);
}

void viewportOrigin(State& state, const uint32_t*& c) {
  const uint16_t origin = static_cast<uint16_t>(w1(c) & 0xfff);
  if (!state.nextCommand(c)) return;
  // Both offsets are signed, so the origin can be shifted either way.
  state.rsp->setViewportOrigin(origin, high16(w0(c)), low16(w0(c)));
}

void scissorAlignment(State& state, const uint32_t*& c) {
  ExtendedAlignment align;
  // readAlignment leaves c on the second command, and the extra nextCommand reaches the third,
  // which holds the bounds.
  if (!readAlignment(state, c, align) || !state.nextCommand(c)) return;
  // The bounds are unsigned halves, unlike the signed offsets: 0xFFFF becomes 65535 here and would
  // be -1 through low16.
  align.leftBound = static_cast<int32_t>(w0(c) >> 16);
  align.topBound = static_cast<int32_t>(w0(c) & 0xffff);
  align.rightBound = static_cast<int32_t>(w1(c) >> 16);
  align.bottomBound = static_cast<int32_t>(w1(c) & 0xffff);
  state.rdp->setScissorAlignment(align);
}

// Matrix groups: id in w1, the flags and settings in the next command's w0.
template <bool Edit>
void matrixGroup(State& state, const uint32_t*& c) {
  // The id uses the whole of w1 and must be saved before the cursor moves on to the flags.
  const uint32_t id = w1(c);
  if (!state.nextCommand(c)) return;
  const uint32_t word = w0(c);
  // Ten settings packed from bit 2 up: one single bit, eight two-bit values, one single bit. Bits
  // 0 and 1 of the same word are passed separately as flags.
  uint8_t settings[10];
  settings[0] = static_cast<uint8_t>((word >> 2) & 1);
  // Setting k starts at bit 1 + 2k, so k = 1 reads bits 3-4 and k = 8 reads bits 17-18, just below
  // the last setting at bit 19.
  for (uint32_t k = 1; k <= 8; ++k) settings[k] = static_cast<uint8_t>((word >> (1 + 2 * k)) & 3);
  settings[9] = static_cast<uint8_t>((word >> 19) & 1);
  state.rsp->setMatrixGroup(id, (word & 1) != 0, (word & 2) != 0, settings, Edit, Edit);
}

// The projection flag: bit 8 of w0 cannot be set under index 13 (the index is all 24 bits), so
// bit 8 of w1, beside the count, names the projection groups too.
void popMatrixGroups(State& state, const uint32_t*& c) {
  const bool projection = ((w0(c) >> 8) & 1) != 0 || ((w1(c) >> 8) & 1) != 0;
  state.rsp->popMatrixGroups(static_cast<uint8_t>(w1(c) & 0xff), projection);
}

void verticesWithDeltas(State& state, const uint32_t*& c) {
  // With w1 = 0x2010 the count is 32 and the first slot 16. Both have to be read before c moves to
  // the command that holds the address.
  const uint8_t count = static_cast<uint8_t>((w1(c) >> 8) & 0xff);
  const uint32_t first = w1(c) & 0xff;
  if (!state.nextCommand(c)) return;
  state.rsp->loadVerticesWithDeltas(w1(c), count, first);
}

void frameRate(State& state, const uint32_t*& c) { state.setFrameRateOverride(static_cast<uint16_t>(w1(c) & 0xffff)); }
void markerBegin(State& state, const uint32_t*& c) { state.rsp->beginVertexMarker(static_cast<uint8_t>(w1(c) & 0xff)); }
void markerEnd(State& state, const uint32_t*&) { state.rsp->endVertexMarker(); }
void forceUpscale(State& state, const uint32_t*& c) { state.rdp->setForceUpscale(w1(c) & 1); }
void linearFilter(State& state, const uint32_t*& c) { state.rdp->setLinearFilterMode(w1(c) & 3); }
void forceScaleLOD(State& state, const uint32_t*& c) { state.rdp->setForceScaleLOD(w1(c) & 1); }
void forceBranch(State& state, const uint32_t*& c) { state.rsp->setForceBranch((w1(c) & 1) != 0); }
void renderToRAM(State& state, const uint32_t*& c) { state.setRenderToRAMOverride(static_cast<uint8_t>(w1(c) & 1)); }
void extendedScale(State& state, const uint32_t*& c) {
  // The value is fixed point with 10 fraction bits: 1024 gives 1.0 and 1536 gives 1.5. Sixteen
  // bits keep the result below 64.
  state.setExtendedScale(static_cast<float>((w1(c) & 0xffff) / 1024.0));
}
void extendedAddressing(State& state, const uint32_t*& c) { state.setExtendedAddressing((w1(c) & 1) != 0); }
// The sense is inverted: a set bit in the command asks for near clipping, while the RSP's setter
// takes 1 to switch it off.
void nearClipping(State& state, const uint32_t*& c) { state.rsp->setNoNearClipping((w1(c) & 1) == 0 ? 1 : 0); }

// One-word stack commands.
template <void (RSP::*Operation)()>
void rspStack(State& state, const uint32_t*&) {
  (state.rsp.get()->*Operation)();
}
// The operation is a template argument, so each instantiation is a plain function that fits a
// CommandHandler entry. get() supplies the raw pointer that the ->* operator needs.
template <void (RDP::*Operation)()>
void rdpStack(State& state, const uint32_t*&) {
  (state.rdp.get()->*Operation)();
}

void fillTable() {
  auto& h = ExtendedCommandTable::handlers;
  auto& n = ExtendedCommandTable::names;
  // The index is not checked against the arrays' size, so a new command needs kCount raised along
  // with its enum value. The highest index now is 45, with kCount at 46.
  auto set = [&](uint32_t index, CommandHandler handler, const char* name) {
    h[index] = handler;
    n[index] = name;
  };
  set(0, handleNoOp, "extendedNoOp");
  set(1, handleNoOp, "extendedNoOp");
  set(ExtendedTexRect, texRectAligned, "extendedTexRect");
  set(ExtendedFillRect, fillRectAligned, "extendedFillRect");
  set(ExtendedViewport, viewportWithOrigin, "extendedViewport");
  set(ExtendedScissor, scissorAligned, "extendedScissor");
  set(ExtendedRectAlign, rectAlignment, "extendedRectAlign");
  set(ExtendedViewportOrigin, viewportOrigin, "extendedViewportOrigin");
  set(ExtendedScissorAlign, scissorAlignment, "extendedScissorAlign");
  set(ExtendedFrameRate, frameRate, "extendedFrameRate");
  set(ExtendedMarkerBegin, markerBegin, "extendedMarkerBegin");
  set(ExtendedMarkerEnd, markerEnd, "extendedMarkerEnd");
  set(ExtendedMatrixGroup, matrixGroup<false>, "extendedMatrixGroup");
  set(ExtendedPopMatrixGroups, popMatrixGroups, "extendedPopMatrixGroups");
  set(ExtendedForceUpscale, forceUpscale, "extendedForceUpscale");
  set(ExtendedLinearFilter, linearFilter, "extendedLinearFilter");
  set(ExtendedForceScaleLOD, forceScaleLOD, "extendedForceScaleLOD");
  set(ExtendedForceBranch, forceBranch, "extendedForceBranch");
  set(ExtendedRenderToRAM, renderToRAM, "extendedRenderToRAM");
  set(ExtendedEditMatrixGroup, matrixGroup<true>, "extendedEditMatrixGroup");
  set(ExtendedVertexDeltas, verticesWithDeltas, "extendedVertexDeltas");
  set(ExtendedPushViewport, rspStack<&RSP::pushViewport>, "extendedPushViewport");
  set(ExtendedPopViewport, rspStack<&RSP::popViewport>, "extendedPopViewport");
  set(ExtendedPushScissor, rdpStack<&RDP::pushScissor>, "extendedPushScissor");
  set(ExtendedPopScissor, rdpStack<&RDP::popScissor>, "extendedPopScissor");
  set(ExtendedPushOtherMode, rspStack<&RSP::pushOtherMode>, "extendedPushOtherMode");
  set(ExtendedPopOtherMode, rspStack<&RSP::popOtherMode>, "extendedPopOtherMode");
  set(ExtendedPushCombine, rdpStack<&RDP::pushCombine>, "extendedPushCombine");
  set(ExtendedPopCombine, rdpStack<&RDP::popCombine>, "extendedPopCombine");
  set(ExtendedPushProjection, rspStack<&RSP::pushProjection>, "extendedPushProjection");
  set(ExtendedPopProjection, rspStack<&RSP::popProjection>, "extendedPopProjection");
  set(ExtendedPushEnvColor, rdpStack<&RDP::pushEnvColor>, "extendedPushEnvColor");
  set(ExtendedPopEnvColor, rdpStack<&RDP::popEnvColor>, "extendedPopEnvColor");
  set(ExtendedPushBlendColor, rdpStack<&RDP::pushBlendColor>, "extendedPushBlendColor");
  set(ExtendedPopBlendColor, rdpStack<&RDP::popBlendColor>, "extendedPopBlendColor");
  set(ExtendedPushFogColor, rdpStack<&RDP::pushFogColor>, "extendedPushFogColor");
  set(ExtendedPopFogColor, rdpStack<&RDP::popFogColor>, "extendedPopFogColor");
  set(ExtendedPushFillColor, rdpStack<&RDP::pushFillColor>, "extendedPushFillColor");
  set(ExtendedPopFillColor, rdpStack<&RDP::popFillColor>, "extendedPopFillColor");
  set(ExtendedPushPrimColor, rdpStack<&RDP::pushPrimColor>, "extendedPushPrimColor");
  set(ExtendedPopPrimColor, rdpStack<&RDP::popPrimColor>, "extendedPopPrimColor");
  set(ExtendedPushGeometryMode, rspStack<&RSP::pushGeometryMode>, "extendedPushGeometryMode");
  set(ExtendedPopGeometryMode, rspStack<&RSP::popGeometryMode>, "extendedPopGeometryMode");
  set(ExtendedScale, extendedScale, "extendedScale");
  set(ExtendedAddressing, extendedAddressing, "extendedAddressing");
  set(ExtendedNearClipping, nearClipping, "extendedNearClipping");
}

}  // namespace

void ExtendedCommandTable::fill() {
  // Once per process (thread-safe); later calls would write the same values.
  static const bool once = (fillTable(), true);
  (void)once;
  // The release store follows the table writes, so a thread that loads true with acquire order
  // also sees the finished entries.
  filled.store(true, std::memory_order_release);
}

void runExtendedCommand(State& state, const uint32_t*& command) {
  // The mask removes the opcode byte. What is left can be as large as 0xFFFFFF, so the bounds
  // check must come before the array access.
  uint32_t index = commandWord(command, 0) & 0xffffff;
  if (index < ExtendedCommandTable::kCount) {
    CommandHandler handler = ExtendedCommandTable::handlers[index];
    if (handler != nullptr) {
      handler(state, command);
    }
  }
}

void handleExtensionCommand(State& state, const uint32_t*& command) {
  // Without the magic number the command stays the plain no-op whose opcode it shares.
  if ((commandWord(command, 0) & 0xffffff) != kExtensionMagic) return;
  const uint32_t word = commandWord(command, 1);
  // 28 bits are enough for a segmented address: a 24-bit offset and a segment number from 0 to 15
  // above it.
  const uint32_t address = word & 0x0fffffff;
  switch (word >> 28) {
    case 0:
      // Outside console memory the write is dropped.
      state.rdramView().writeU32(state.rsp->fromSegmented(address), 1);
      break;
    case 1:
      // For example, w1 = 0x10000064 has sub-command 1 and makes 0x64 the extended opcode.
      state.setExtendedOpcode(static_cast<uint8_t>(word & 0xff));
      break;
    case 2:
      state.clearExtendedOpcode();
      break;
    case 3:
      // The position has to be saved before jumpTo overwrites the cursor; in the other order the
      // called list would return into itself.
      state.pushDisplayList(command);
      state.jumpTo(command, state.rsp->fromSegmented(address));
      break;
    case 4:
      // Nothing is pushed here, so the end of the target list returns to the caller of the current
      // one.
      state.jumpTo(command, state.rsp->fromSegmented(address));
      break;
    default:
      break;
  }
}

}  // namespace Vexel
