#pragma once
// The renderer's frame inspector, drawn on the game editor's "Debugger" tab: pause, the views the
// frame pipeline applies, tints of draw calls, the frame's statistics, VI registers, warnings, 2-D
// object commands, RSP lists and the tree of framebuffer pairs, projections and draw calls with
// each call's contents; picking the calls under the mouse and their popup; and the texture
// replacement panel. The texts and the picking are plain functions, so that they can be checked
// without a frame.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "renderer/display/presets.h"
#include "renderer/display/tool_services.h"
#include "renderer/display/workload.h"

namespace Vexel {

class TextureCache;
struct TileCopy;
struct VIRegisters;

namespace tools {

// The debugger's colours, 0xRRGGBBAA.
extern const uint32_t highlightColor;
extern const uint32_t allNativeSamplersColor;
extern const uint32_t someNativeSamplersColor;
extern const uint32_t noNativeSamplersColor;
extern const uint32_t noTilesColor;
extern const uint32_t noTransformGroupColor;

// ---- Names and texts ----
std::string imageFormatName(uint32_t value);  // low byte of the value
std::string pixelSizeName(uint32_t value);
std::string addressingName(uint32_t value);
const char* colorInputName(uint32_t input);
const char* alphaInputName(uint32_t input);
// The formula of one combiner cycle of the combine value (w0 low, w1 high).
std::string colorCombinerText(uint64_t combine, uint32_t cycle);
std::string alphaCombinerText(uint64_t combine, uint32_t cycle);
std::string framebufferPairLabel(uint32_t pair);
const char* projectionKindName(uint32_t type);
// "<kind> #<index>"; "Unknown #<index>" for a projection the Workload does not have.
std::string projectionLabel(const Workload& workload, uint32_t pair, uint32_t projection);
const char* flushReasonText(uint32_t reason);
// The viewport's rectangle in 10.2 fixed point, halves rounded away from zero.
FixedRect viewportRect(const Viewport& viewport);
// Blender input names of cycle 0 or 1 of the other mode's low word.
const char* blenderPMName(uint32_t value);
const char* blenderAName(uint32_t value);
const char* blenderBName(uint32_t value);
// The other-mode lines of the call contents, in their order.
std::vector<std::string> otherModeLowLines(uint32_t otherModeL);
std::vector<std::string> otherModeHighLines(uint32_t otherModeH);

// ---- Tints and statistics ----
// The tint of one call by the debugger's tint settings (0 none).
uint32_t callTint(const Debugger& debugger, const Workload& workload, const Projection& projection,
                  const DrawCall& call);
// The texture hash of a 2-D object command: its first call's first tile's, 0 when it has none.
uint64_t commandTextureHash(const Workload& workload, const DrawCallGroup& command);

// ---- Picking ----
struct PickHit {
  CallIndices indices;
  float depth = 0.0f;
};
// The calls under a point of the console screen, nearest first, each once.
std::vector<CallIndices> findCallsAt(const Workload& workload, float x, float y);

// ---- Call contents ----
// The key "Create draw call mod" makes of a call: the hashes of up to 8 of its tiles (a tile copy
// giving its id), its combine, other-mode and geometry-mode words.
DrawCallKey drawCallModKey(const Workload& workload, const DrawCall& call);
// The shift a new replacement of the tile gets: 2 with texture filtering outside copy mode, else 0.
int32_t tileShiftMode(const DrawCall& call);

// Shows a texture's hash, copies it, and replaces it by an image of the loaded pack.
class TextureReplacementPanel {
 public:
  TextureReplacementPanel(TextureCache* cache, const char* directoryOnlyPopup, const char* outdatedPopup,
                          const char* errorPopup);
  void draw(uint64_t hash, int32_t shiftMode);

 private:
  TextureCache* cache;
  const char* directoryOnlyPopup;
  const char* outdatedPopup;
  const char* errorPopup;
};

// The pack-relative path of a chosen file (both made absolute and weakly canonical first); empty
// when there is none, as for another drive.
std::string packRelativePath(const std::wstring& chosen, const std::wstring& packDirectory);

// The debugger that State::setup installs.
class DebuggerWindow : public DebuggerTools {
 public:
  void pickDrawCalls(Debugger& debugger, Workload& workload, float x, float y) override;
  bool drawCallIndicesPopup(Debugger& debugger, Workload& workload) override;
  void draw(Debugger& debugger, const VIRegisters& lastVI, Workload& workload,
            const std::map<uint64_t, TileCopy>& tileCopies, TextureCache* textureCache, DrawCallKey& key,
            bool& createMod) override;
};

// What the tree shows of one call and of one framebuffer operation.
void drawCallContents(Debugger& debugger, Workload& workload, uint32_t pair, uint32_t projection, uint32_t call,
                      const std::map<uint64_t, TileCopy>& tileCopies, TextureReplacementPanel& panel,
                      TextureCache* textureCache, DrawCallKey& key, bool& createMod);
void drawFramebufferOperation(const FramebufferOperation& operation);
// The VI registers under the "VI" header.
void drawVIRegisters(const VIRegisters& vi);

}  // namespace tools
}  // namespace Vexel
