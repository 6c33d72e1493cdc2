#pragma once
// Presets of the renderer's tools: draw-call presets pick draw calls by a filter and name a
// material preset; material presets carry material attributes and the rules of their lights; scene
// presets carry the scene-wide lighting and tone settings. Each reads itself from and writes itself
// into a JSON object. The library decides once per distinct draw-call key which materials apply.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "renderer/display/workload_helpers.h"

namespace Vexel {

struct DrawCall;
struct DrawCallTile;

// The filter of a draw-call preset and, built from a draw call, the lookup key: hashed as its 88
// bytes, so the padding stays zero.
struct DrawCallKey {
  uint64_t tmemHashes[8] = {};  // tile order; 0 ends the list for matching
  uint32_t combineL = 0;
  uint32_t combineH = 0;
  uint32_t otherModeL = 0;
  uint32_t otherModeH = 0;
  uint32_t geometryMode = 0;
  uint32_t padding = 0;

  DrawCallKey() = default;
  // The key of a draw call of a frame whose tile list is `tiles`: its combine, other mode and
  // geometry mode, and the hashes of up to 8 of its tiles (0 for a tile that samples a framebuffer
  // tile copy or has no hash yet).
  DrawCallKey(const DrawCall& call, const std::vector<DrawCallTile>& tiles);

  // XXH3-64 of the 88 bytes.
  uint64_t hash() const;
};
static_assert(std::is_standard_layout_v<DrawCallKey>);
static_assert(sizeof(DrawCallKey) == 88);
static_assert(offsetof(DrawCallKey, combineL) == 64 && offsetof(DrawCallKey, combineH) == 68);
static_assert(offsetof(DrawCallKey, otherModeL) == 72 && offsetof(DrawCallKey, otherModeH) == 76);
static_assert(offsetof(DrawCallKey, geometryMode) == 80 && offsetof(DrawCallKey, padding) == 84);

// Draw attributes that a draw-call preset's filter can test (bits of DrawCallMask::attribute).
constexpr uint64_t kPresetMatchCombine = 1ull << 7;
constexpr uint64_t kPresetMatchTexture = 1ull << 8;
constexpr uint64_t kPresetMatchOtherMode = 1ull << 9;
constexpr uint64_t kPresetMatchGeometryMode = 1ull << 11;

// Which parts of a draw-call preset's key count, and the bits of the mode words that must agree.
struct DrawCallMask {
  uint32_t otherModeL = 0;
  uint32_t otherModeH = 0;
  uint32_t geometryMode = 0;
  uint64_t attribute = 0;  // 0: every draw call passes
};

class PresetBase {
 public:
  virtual ~PresetBase();
  // Reads the preset from a JSON object; false when the object lacks what the kind requires.
  // Malformed input (not an object, a value of the wrong type, a short vector) raises the JSON
  // library's error; the fields read before it keep their new values.
  virtual bool read(const nlohmann::json& source);
  virtual bool write(nlohmann::json& target) const;

  bool enabled = true;
};

class PresetDrawCall : public PresetBase {
 public:
  bool read(const nlohmann::json& source) override;
  bool write(nlohmann::json& target) const override;

  DrawCallKey key;
  DrawCallMask mask;
  std::string materialPresetName;  // empty: no material
};

// Material attributes; each is stored into a draw call only when its bit of enabledAttributes is
// set (bit 12 enables nothing; depthDecalBias is bit 18).
struct MaterialAttributes {
  float rspLightDiffuseMix = 0.0f;     // bit 17
  float ignoreNormalFactor = 0.0f;     // bit 0
  float uvDetailScale = 0.0f;          // bit 1
  float reflectionFactor = 0.0f;       // bit 2
  float reflectionFresnelFactor = 0.0f;  // bit 3
  float roughnessFactor = 0.0f;        // bit 4
  float refractionFactor = 0.0f;       // bit 5
  float shadowCatcherFactor = 0.0f;    // bit 6
  float specularColor[3] = {1.0f, 1.0f, 1.0f};  // bit 7
  float specularExponent = 1.0f;       // bit 8
  float solidAlphaMultiplier = 1.0f;   // bit 9
  float shadowAlphaMultiplier = 1.0f;  // bit 10
  float depthOrderBias = 0.0f;         // bit 11
  float depthDecalBias = 0.0f;         // bit 18
  float shadowRayBias = 0.0f;          // bit 13
  float selfLight[3] = {};             // bit 14
  uint32_t lightGroupMaskBits = 0;     // bit 15
  float diffuseColorMix[4] = {};       // bit 16
  uint32_t enabledAttributes = 0;
};

class PresetMaterial : public PresetBase {
 public:
  // False, with only "enabled" read, when the object has no "description".
  bool read(const nlohmann::json& source) override;
  bool write(nlohmann::json& target) const override;

  MaterialAttributes description;
  std::string lightPresetName;  // empty: no lights
  // Tints and attenuations of the lights by the draw call's colours; 0 or below is off.
  float lightPrimColorTint = 0.0f;
  float lightPrimAlphaAttenuation = 0.0f;
  float lightEnvColorTint = 0.0f;
  float lightEnvAlphaAttenuation = 0.0f;
  float lightScale = 1.0f;
  bool interpolationEnabled = true;
};

class PresetScene : public PresetBase {
 public:
  // Sets every field; a missing key gives its read default, which is not always the constructor's.
  bool read(const nlohmann::json& source) override;
  bool write(nlohmann::json& target) const override;

  bool estimateAmbientLight = true;
  float ambientLightIntensity = 0.03f;
  float ambientBaseColor[3] = {0.03f, 0.03f, 0.03f};
  float ambientNoGIColor[3] = {0.03f, 0.03f, 0.03f};
  float eyeLightDiffuseColor[3] = {0.008f, 0.008f, 0.008f};
  float eyeLightSpecularColor[3] = {0.004f, 0.004f, 0.004f};
  float giDiffuseStrength = 1.5f;
  float giBackgroundStrength = 0.5f;
  float tonemapExposure = 0.35f;
  float tonemapWhite = 1.05f;
  float tonemapBlack = 0.0f;
  float minLuminance = 0.3f;
  float luminanceRange = 0.0f;
  float lumaUpdateTime = 1.1f;
};

// The scene values every frame carries: the two flags, the ambient intensity, the four colours
// and the eight scalars in field order as two more vectors.
struct FrameSceneValues {
  uint8_t flags[2] = {};  // enabled, estimateAmbientLight
  uint8_t padding[2] = {};
  float value = 0.0f;     // ambientLightIntensity
  float vectors[6][4] = {};
};
static_assert(sizeof(FrameSceneValues) == 104);
FrameSceneValues frameSceneValues(const PresetScene& scene);

// A named group of point lights; the lights are applied in name order.
struct LightPreset {
  struct Entry {
    bool enabled = false;
    ProjectionLight light{};
  };
  bool enabled = false;
  std::map<std::string, Entry> lights;
};

// Which material presets apply to a draw call, decided once per distinct key hash: later lookups
// of the same hash give the same answer until `refresh` sees the presets changed or the answers
// reach `resolvedKeyLimit`.
class PresetLibrary {
 public:
  // The material indices a key collected, in the order to apply them.
  struct Range {
    const uint32_t* first = nullptr;
    const uint32_t* last = nullptr;
    const uint32_t* begin() const { return first; }
    const uint32_t* end() const { return last; }
    bool empty() const { return first == last; }
    size_t size() const { return size_t(last - first); }
  };

  // The indices into `materials` of the materials that apply to the key; the first lookup of a key
  // hash tests every enabled draw-call preset in name order and copies the materials it names out
  // of `materialPresets` (a name missing there contributes nothing).
  // A new key met while `resolvedKeyLimit` keys are resolved first drops every answer (the copied
  // materials stay): a game whose keys never repeat (animated textures) keeps the memory bounded.
  // A range stays valid until the next lookup.
  Range findDrawCallPreset(const DrawCallKey& key, const std::map<std::string, PresetMaterial>& materialPresets);

  // Called once per frame before its lookups: when the draw-call presets or `materialPresets` differ
  // from those of the previous call (a hash of every field), every answer and copied material is
  // dropped, so that changed presets apply from this frame on. False when no lookup can find a
  // material (no draw-call preset or no material preset): the frame then makes none.
  bool refresh(const std::map<std::string, PresetMaterial>& materialPresets);
  // Drops every answer and copied material.
  void clear();

  static constexpr size_t kDefaultResolvedKeyLimit = size_t(1) << 16;
  size_t resolvedKeyLimit = kDefaultResolvedKeyLimit;

  std::map<std::string, PresetDrawCall> drawCallPresets;
  std::vector<PresetMaterial> materials;  // copies, in order of first use; appended to until a clear
  std::unordered_map<std::string, uint32_t> materialIndexByName;
  // Per resolved key hash the material indices, in insertion order (empty when nothing matched).
  std::unordered_map<uint64_t, std::vector<uint32_t>> materialIndicesByKeyHash;
  std::unordered_map<uint64_t, bool> resolvedKeyHashes;
  // The hash of the presets the answers were made with (refresh).
  uint64_t presetsHash = 0;
};

// Whether a draw-call preset's filter passes a key (its enabled flag aside).
bool drawCallPresetMatches(const PresetDrawCall& preset, const DrawCallKey& key);

// The beginning every preset editor shares.
struct PresetEditor {
  char newPresetLabel[32] = "New preset name";
  char deletePresetLabel[32] = "Delete preset";
  std::string selectedName;
  std::string renamedName;
  char nameBuffer[256] = {};
  bool nameBufferEdited = false;
  std::wstring filePath;
};

// The draw-call preset editor's state: the preset being made from a draw call chosen in the
// debugger.
struct DrawCallLibraryEditor : PresetEditor {
  DrawCallLibraryEditor();

  // Makes the key the edited preset's key with a mask under which every part must match exactly,
  // opens the editor and brings an existing "Draw call library" window forward (un-collapsed,
  // focused). Needs no ImGui frame when no ImGui context is current.
  void openCall(const DrawCallKey& key);

  char windowTitle[32] = "Draw call library";
  PresetDrawCall preset;
  bool open = false;
  bool scrollToPreset = false;
};

}  // namespace Vexel
