#pragma once
// What the display-list side uses of the renderer's developer tools: the texture requests of the
// flush, the debugger's selections, the preset tables, file dialogs and the colour and depth
// decoders. The tools themselves implement TextureManager and fill the records.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/display/workload_helpers.h"
#include "renderer/display/presets.h"

namespace Vexel {

class FramebufferManagerInterface;
class RenderWorker;
class State;
class TextureCache;
class Workload;
struct VIRegisters;
struct TileCopy;

// Texture requests to the texture cache, once per hash until the cache evicts it.
class TextureManager {
 public:
  virtual ~TextureManager() = default;

  virtual void requestTexture(TextureCache* cache, uint64_t workloadId, uint16_t width, uint16_t height,
                              uint64_t hash) = 0;
  virtual uint64_t uploadTMEMRange(State& state, const TileDescriptor& tile, TextureCache* cache,
                                   uint64_t workloadId, uint16_t tmemOffset, uint16_t byteCount, uint16_t width,
                                   uint16_t height, uint32_t tlutMode) = 0;
  virtual uint64_t uploadTMEMTile(State& state, const TileDescriptor& tile, TextureCache* cache, uint64_t workloadId,
                                  uint16_t width, uint16_t height, uint32_t tlutMode) = 0;
  virtual void removeTextures(const std::vector<uint64_t>& hashes) = 0;
  // A new dump run begins: every texture that passes is dumped again.
  virtual void clearDumpedHashes() {}
};

// Hash of a TMEM range: streaming XXH3-64 over the bytes (cut at the end of TMEM), then the offset
// and the byte count as 16-bit little-endian values.
uint64_t hashTMEMRange(const uint8_t* tmem, uint16_t offset, uint16_t byteCount);

// One draw call of a frame: framebuffer pair, projection within it, call within that.
struct CallIndices {
  uint32_t framebufferPair = 0;
  uint32_t projection = 0;
  uint32_t call = 0;
  auto operator<=>(const CallIndices&) const = default;
};

// The debugger's state: its selections, the pause, the views the frame pipeline applies (copied
// into every Workload) and the free camera. Only the thread that runs display lists touches it.
struct Debugger {
  int32_t selectedLoadOperation = -1;  // index into the Workload's load operations; -1 none
  int32_t selectedTile = -1;           // index into the Workload's tiles; -1 none
  uint32_t selectedFramebufferPair = 0;
  uint32_t selectedProjection = 0;
  uint32_t selectedCall = 0;
  uint32_t hoveredFramebufferPair = 0;  // the call under the mouse in the pick popup
  uint32_t hoveredProjection = 0;
  uint32_t hoveredCall = 0;
  // Set by a selection; the tree opens and scrolls to it until the end of the next draw.
  bool revealSelection = false;
  std::vector<CallIndices> pickedCalls;  // nearest first
  bool paused = false;
  // The view block, copied whole into each Workload.
  bool viewDepthBuffer = false;
  int32_t viewFramebuffer = -1;     // pair whose image is shown; -1 the game's picture
  uint32_t viewedImageAddress = 0;  // that pair's colour (or depth) image
  int32_t viewDrawCall = -1;        // last draw call rendered; -1 all
  float interpolationWeight = 1.0f;
  FreeCamera freeCamera;
  bool viewTransformGroups = false;
  bool viewNativeSamplers = false;

  // Starts the free camera from the estimated matrices of a projection of the Workload; a pair or
  // projection it does not have changes nothing.
  void enableFreeCamera(const Workload& workload, uint32_t pair, uint32_t projection);
};

// The debugger's windows as the game editor draws them; every call does nothing (and chooses
// nothing) until the debugger overrides it.
class DebuggerTools {
 public:
  virtual ~DebuggerTools() = default;
  // A right click at (x, y) of the 320 x 240 picking space: finds the draw calls under it and
  // opens their popup.
  virtual void pickDrawCalls(Debugger& /*debugger*/, Workload& /*workload*/, float /*x*/, float /*y*/) {}
  // The popup of picked draw calls; true when an entry was chosen.
  virtual bool drawCallIndicesPopup(Debugger& /*debugger*/, Workload& /*workload*/) { return false; }
  // The debugger tab's contents for the Workload (whose highlight colours it writes). Clears
  // `createMod` and sets it, with `key` holding the call's key, when a call's "Create draw call
  // mod" is pressed.
  virtual void draw(Debugger& /*debugger*/, const VIRegisters& /*lastVI*/, Workload& /*workload*/,
                    const std::map<uint64_t, TileCopy>& /*tileCopies*/, TextureCache* /*textureCache*/,
                    DrawCallKey& /*key*/, bool& createMod) {
    createMod = false;
  }
};

// UTF-8 of a wide path; a value that is no Unicode scalar becomes U+FFFD.
std::string utf8FromWide(const std::wstring& text);
// The wide form of a UTF-8 text; a malformed byte becomes U+FFFD.
std::wstring wideFromUtf8(const std::string& text);

// File dialogs of the inspector: each asks its back end for a path and answers it, or "" when
// nothing was chosen. Until the program installs a back end every request answers as cancelled.
struct FileFilter {
  FileFilter(const std::string& description, const std::string& pattern);
  std::wstring description;
  std::wstring pattern;  // extensions without dots, separated by commas
};
using FileFilterList = std::vector<FileFilter>;

namespace FileDialog {
// One filter as the back end receives it; the texts are borrowed from the FileFilter.
struct NativeFilter {
  const wchar_t* name;
  const wchar_t* spec;
};

// A native dialog back end. Each request answers 1 and sets `path` when a path was chosen; any
// other answer chooses nothing. A chosen path stays the back end's until `release` gets it back.
// A back end that starts a helper program passes the texts to it as separate arguments, never
// through a shell.
struct Backend {
  int32_t (*pickFolder)(wchar_t** path, const wchar_t* defaultPath);
  int32_t (*openDialog)(wchar_t** path, const NativeFilter* filters, uint32_t filterCount,
                        const wchar_t* defaultPath);
  int32_t (*saveDialog)(wchar_t** path, const NativeFilter* filters, uint32_t filterCount,
                        const wchar_t* defaultPath, const wchar_t* defaultName);
  void (*release)(wchar_t* path);
};
// No native dialog: every request answers 2 (cancelled) and sets no path.
extern const Backend nativeFileDialogUnavailable;
// The desktop's dialog programs: zenity ("--file-selection", with "--directory" or "--save
// --confirm-overwrite" and one "--file-filter=LABEL | *.a *.b" per filter) or, when zenity is
// not on PATH, kdialog ("--getexistingdirectory", "--getopenfilename" or "--getsavefilename", a
// start folder and the filters as "*.a *.b|LABEL" lines). The path the program prints is the
// answer; a cancel, a failure or no program found answers 2 (the first time no program is found
// says so, once).
extern const Backend nativeFileDialogLinux;
// The back end the dialogs use (nativeFileDialogUnavailable until another is installed); returns
// the one it replaces. Installed on the thread that shows the dialogs.
Backend installBackend(const Backend& backend);

std::vector<NativeFilter> toNativeFilters(const FileFilterList& filters);
std::wstring getDirectoryPath();
std::wstring getOpenFilename(const FileFilterList& filters);
std::wstring getSaveFilename(const FileFilterList& filters);
// Whether a dialog is being shown (any thread may ask): events are then not the inspector's.
bool isOpen();
// A dialog counts as shown while one of these lives (the dialogs hold one each).
class OpenScope {
 public:
  OpenScope();
  ~OpenScope();
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;
};
}  // namespace FileDialog

// Decoders of console pixels for the tools.
float decodeZValue(uint16_t value);
void rgba16ToFloat4(uint16_t value, float out[4]);
void rgba32ToFloat4(uint32_t value, float out[4]);
// 0xRRGGBBAA of four channels: each scaled by 255, limited to 0..255 (not-a-number gives 255) and
// rounded to the nearest integer, an exact half down.
uint32_t float4ToRGBA32(const float in[4]);

}  // namespace Vexel
