/*
 * Turns presets into JSON and back, and finds the material presets that apply to a draw call. Each
 * preset's read and write run the PresetBase part first and then handle their own keys; a missing
 * optional key gives a default, while text where a number belongs raises a JSON exception. For
 * matching, a draw call is reduced to a DrawCallKey, and PresetLibrary remembers the result for
 * each key by its hash. Call refresh before looking keys up, with the same material presets: it
 * drops remembered results when the presets have changed.
 */
#include "renderer/display/presets.h"

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include <algorithm>

#include "renderer/display/workload.h"

namespace Vexel {

using nlohmann::json;

namespace {

// A vector value: elements 0 to N - 1 by checked index; more are ignored.
template <size_t N>
void readVector(const json& source, const char* name, float (&out)[N], const float (&fallback)[N]) {
  const auto found = source.find(name);
  if (found == source.end()) {
    std::copy(fallback, fallback + N, out);
    return;
  }
  // Collects the elements first, so that out stays unchanged if one of them raises: for N = 3 the
  // array [1, 2] fails at index 2, after two good reads.
  float values[N];
  for (size_t i = 0; i < N; ++i) values[i] = found->at(i).template get<float>();
  std::copy(values, values + N, out);
}

template <size_t N>
json vectorValue(const float (&values)[N]) {
  json array = json::array();
  for (size_t i = 0; i < N; ++i) array.push_back(static_cast<double>(values[i]));
  return array;
}

// A number of a key, or the fallback when the key is missing.
template <typename T>
T number(const json& source, const char* name, T fallback) {
  const auto found = source.find(name);
  if (found == source.end()) return fallback;
  // Needed because the library's own conversion to float or uint32_t accepts a boolean and would
  // read true as 1. A key that is present but null raises here too; the fallback is for absent
  // keys.
  if (!found->is_number()) {
    throw json::type_error::create(302, std::string("type must be number, but is ") + found->type_name() + " for \"" +
                                            name + "\"",
                                   &*found);
  }
  return found->template get<T>();
}

bool boolean(const json& source, const char* name, bool fallback) {
  const auto found = source.find(name);
  if (found == source.end()) return fallback;
  return found->template get<bool>();  // a value of another type raises
}

std::string text(const json& source, const char* name) {
  const auto found = source.find(name);
  if (found == source.end()) return {};
  return found->template get<std::string>();
}

// The object a preset is read from; anything else raises.
void requireObject(const json& source) {
  // Without this test a number or an array would pass for a preset with no keys at all, since find
  // on a non-object returns end and the values would take their fallbacks.
  if (!source.is_object()) {
    throw json::type_error::create(302, std::string("type must be object, but is ") + source.type_name(), &source);
  }
}

// Fills key step by step, so an exception can leave it half written; PresetDrawCall::read passes a
// local key and assigns it once complete.
void readKey(const json& source, DrawCallKey& key) {
  requireObject(source);
  if (source.contains("textureHashes")) {
    // The older form named no hashes: every slot is a wildcard that no texture has.
    std::fill(std::begin(key.tmemHashes), std::end(key.tmemHashes), ~0ull);
  } else {
    std::vector<uint64_t> hashes;
    if (const auto found = source.find("tmemHashes"); found != source.end()) {
      if (!found->is_array()) {
        throw json::type_error::create(302, std::string("type must be array, but is ") + found->type_name(), &*found);
      }
      for (const json& value : *found) {
        if (!value.is_number()) {
          throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
        }
        hashes.push_back(value.get<uint64_t>());
      }
    }
    // Brings the list to the eight slots of a key: two hashes are followed by six zeros, and of
    // ten the last two are dropped.
    hashes.resize(8, 0);
    std::copy(hashes.begin(), hashes.end(), key.tmemHashes);
  }
  if (source.contains("combine")) {
    // The low word goes to combineL and the high word to combineH, as in the DrawCallKey
    // constructor: 0x0000000500000003 gives 3 and 5. This form wins when the separate words are
    // present too.
    const uint64_t combine = number<uint64_t>(source, "combine", 0);
    key.combineL = uint32_t(combine);
    key.combineH = uint32_t(combine >> 32);
  } else {
    key.combineL = number<uint32_t>(source, "combineL", 0);
    key.combineH = number<uint32_t>(source, "combineH", 0);
  }
  key.otherModeL = number<uint32_t>(source, "otherModeL", 0);
  key.otherModeH = number<uint32_t>(source, "otherModeH", 0);
  key.geometryMode = number<uint32_t>(source, "geometryMode", 0);
  // DrawCallKey::hash covers the whole object, this field included, so a leftover value would give
  // equal keys different hashes.
  key.padding = 0;
}

json keyValue(const DrawCallKey& key) {
  json value = json::object();
  json hashes = json::array();
  for (uint64_t hash : key.tmemHashes) hashes.push_back(hash);
  value["tmemHashes"] = std::move(hashes);
  value["combineL"] = key.combineL;
  value["combineH"] = key.combineH;
  value["otherModeL"] = key.otherModeL;
  value["otherModeH"] = key.otherModeH;
  value["geometryMode"] = key.geometryMode;
  return value;
}

// A mask object without attribute gets 0, which switches off the tests in drawCallPresetMatches,
// so that such a preset matches any key.
void readMask(const json& source, DrawCallMask& mask) {
  requireObject(source);
  mask.otherModeL = number<uint32_t>(source, "otherModeL", 0);
  mask.otherModeH = number<uint32_t>(source, "otherModeH", 0);
  mask.geometryMode = number<uint32_t>(source, "geometryMode", 0);
  mask.attribute = number<uint64_t>(source, "attribute", 0);
}

// Returns a complete value, so an exception leaves the caller's old description in place. The two
// alpha multipliers, the specular exponent and the specular colour default to 1, the other fields
// to 0.
MaterialAttributes readAttributes(const json& source) {
  requireObject(source);
  static constexpr float kOnes[3] = {1.0f, 1.0f, 1.0f};
  static constexpr float kZeros3[3] = {};
  static constexpr float kZeros4[4] = {};
  MaterialAttributes a;
  a.ignoreNormalFactor = number<float>(source, "ignoreNormalFactor", 0.0f);
  a.uvDetailScale = number<float>(source, "uvDetailScale", 0.0f);
  a.reflectionFactor = number<float>(source, "reflectionFactor", 0.0f);
  a.reflectionFresnelFactor = number<float>(source, "reflectionFresnelFactor", 0.0f);
  a.roughnessFactor = number<float>(source, "roughnessFactor", 0.0f);
  a.refractionFactor = number<float>(source, "refractionFactor", 0.0f);
  a.shadowCatcherFactor = number<float>(source, "shadowCatcherFactor", 0.0f);
  readVector(source, "specularColor", a.specularColor, kOnes);
  a.specularExponent = number<float>(source, "specularExponent", 1.0f);
  a.solidAlphaMultiplier = number<float>(source, "solidAlphaMultiplier", 1.0f);
  a.shadowAlphaMultiplier = number<float>(source, "shadowAlphaMultiplier", 1.0f);
  a.depthOrderBias = number<float>(source, "depthOrderBias", 0.0f);
  a.depthDecalBias = number<float>(source, "depthDecalBias", 0.0f);
  a.shadowRayBias = number<float>(source, "shadowRayBias", 0.0f);
  readVector(source, "selfLight", a.selfLight, kZeros3);
  a.lightGroupMaskBits = number<uint32_t>(source, "lightGroupMaskBits", 0);
  readVector(source, "diffuseColorMix", a.diffuseColorMix, kZeros4);
  a.rspLightDiffuseMix = number<float>(source, "rspLightDiffuseMix", 0.0f);
  a.enabledAttributes = number<uint32_t>(source, "enabledAttributes", 0);
  return a;
}

// Uses the same key names as readAttributes; a new field has to be added in both and in
// hashAttributes.
json attributesValue(const MaterialAttributes& a) {
  json value = json::object();
  value["ignoreNormalFactor"] = double(a.ignoreNormalFactor);
  value["uvDetailScale"] = double(a.uvDetailScale);
  value["reflectionFactor"] = double(a.reflectionFactor);
  value["reflectionFresnelFactor"] = double(a.reflectionFresnelFactor);
  value["roughnessFactor"] = double(a.roughnessFactor);
  value["refractionFactor"] = double(a.refractionFactor);
  value["shadowCatcherFactor"] = double(a.shadowCatcherFactor);
  value["specularColor"] = vectorValue(a.specularColor);
  value["specularExponent"] = double(a.specularExponent);
  value["solidAlphaMultiplier"] = double(a.solidAlphaMultiplier);
  value["shadowAlphaMultiplier"] = double(a.shadowAlphaMultiplier);
  value["depthOrderBias"] = double(a.depthOrderBias);
  value["depthDecalBias"] = double(a.depthDecalBias);
  value["shadowRayBias"] = double(a.shadowRayBias);
  value["selfLight"] = vectorValue(a.selfLight);
  value["lightGroupMaskBits"] = a.lightGroupMaskBits;
  value["diffuseColorMix"] = vectorValue(a.diffuseColorMix);
  value["rspLightDiffuseMix"] = double(a.rspLightDiffuseMix);
  value["enabledAttributes"] = a.enabledAttributes;
  return value;
}

// Whether every non-zero hash of `wanted` occurs in `present` before its first zero slot.
bool hashesContained(const uint64_t (&wanted)[8], const uint64_t (&present)[8]) {
  for (uint64_t hash : wanted) {
    if (hash == 0) continue;
    bool found = false;
    for (uint64_t candidate : present) {
      if (candidate == 0) break;
      if (candidate == hash) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

// ---- DrawCallKey ----

DrawCallKey::DrawCallKey(const DrawCall& call, const std::vector<DrawCallTile>& tiles) {
  combineL = uint32_t(call.combine);
  combineH = uint32_t(call.combine >> 32);
  otherModeL = uint32_t(call.otherMode);
  otherModeH = uint32_t(call.otherMode >> 32);
  geometryMode = call.geometryMode;
  const uint32_t count = std::min<uint32_t>(call.tileCount, 8);
  for (uint32_t i = 0; i < count; ++i) {
    // Slot i belongs to tile i of the call: tileIndex 3 with tileCount 2 reads tiles 3 and 4 into
    // slots 0 and 1.
    const size_t index = size_t(call.tileIndex) + i;
    if (index >= tiles.size()) break;
    const DrawCallTile& tile = tiles[index];
    // A tile taken from a framebuffer, or one without a hash, leaves its slot as it was instead of
    // moving later hashes forward.
    if (tile.fromFramebuffer == 0 && tile.textureHash != 0) tmemHashes[i] = tile.textureHash;
  }
}

// Hashes the raw bytes, so equal keys hash alike only while each byte belongs to a set field; a
// new member must not open an alignment gap.
uint64_t DrawCallKey::hash() const { return XXH3_64bits(this, sizeof(DrawCallKey)); }

// ---- Presets ----

PresetBase::~PresetBase() = default;

// Derived readers call this first, so enabled may already have changed when a later key raises.
// Without the key a preset is disabled, and findDrawCallPreset passes it over.
bool PresetBase::read(const json& source) {
  requireObject(source);
  enabled = boolean(source, "enabled", false);
  return true;
}

bool PresetBase::write(json& target) const {
  // An object keeps the keys that are not overwritten; any other value is replaced by an empty
  // object.
  if (!target.is_object()) target = json::object();
  target["enabled"] = enabled;
  return true;
}

// Accepts two layouts. When filter is present it decides, and key and mask are not looked at.
bool PresetDrawCall::read(const json& source) {
  if (!PresetBase::read(source)) return false;
  if (const auto filter = source.find("filter"); filter != source.end()) {
    // The older form: a key whose every mode bit counts and the attributes it tests.
    DrawCallKey filtered;
    readKey(*filter, filtered);
    key = filtered;
    mask.otherModeL = mask.otherModeH = mask.geometryMode = 0xFFFFFFFFu;
    // The attribute bits sit inside the filter object here. They are read as signed and then
    // sign-extended: 1 stays 1, while -1 sets all 64 bits and so turns on each test.
    mask.attribute = uint64_t(int64_t(number<int32_t>(*filter, "enabledAttributes", 0)));
  } else {
    DrawCallKey read;
    if (const auto found = source.find("key"); found != source.end()) readKey(*found, read);
    key = read;
    DrawCallMask readMaskValue;
    if (const auto found = source.find("mask"); found != source.end()) readMask(*found, readMaskValue);
    mask = readMaskValue;
  }
  materialPresetName = text(source, "materialPresetName");
  return true;
}

bool PresetDrawCall::write(json& target) const {
  if (!PresetBase::write(target)) return false;
  target["key"] = keyValue(key);
  json maskValue = json::object();
  maskValue["otherModeL"] = mask.otherModeL;
  maskValue["otherModeH"] = mask.otherModeH;
  maskValue["geometryMode"] = mask.geometryMode;
  maskValue["attribute"] = mask.attribute;
  target["mask"] = std::move(maskValue);
  target["materialPresetName"] = materialPresetName;
  return true;
}

bool PresetMaterial::read(const json& source) {
  if (!PresetBase::read(source)) return false;
  const auto found = source.find("description");
  // The description is required. On this return the members below are unchanged, but enabled has
  // been updated.
  if (found == source.end()) return false;
  description = readAttributes(*found);
  lightPresetName = text(source, "lightPresetName");
  lightPrimColorTint = number<float>(source, "lightPrimColorTint", 0.0f);
  lightPrimAlphaAttenuation = number<float>(source, "lightPrimAlphaAttenuation", 0.0f);
  lightEnvColorTint = number<float>(source, "lightEnvColorTint", 0.0f);
  lightEnvAlphaAttenuation = number<float>(source, "lightEnvAlphaAttenuation", 0.0f);
  lightScale = number<float>(source, "lightScale", 1.0f);
  interpolationEnabled = boolean(source, "interpolationEnabled", true);
  return true;
}

bool PresetMaterial::write(json& target) const {
  if (!PresetBase::write(target)) return false;
  target["description"] = attributesValue(description);
  target["lightPresetName"] = lightPresetName;
  target["lightPrimColorTint"] = double(lightPrimColorTint);
  target["lightPrimAlphaAttenuation"] = double(lightPrimAlphaAttenuation);
  target["lightEnvColorTint"] = double(lightEnvColorTint);
  target["lightEnvAlphaAttenuation"] = double(lightEnvAlphaAttenuation);
  target["lightScale"] = double(lightScale);
  target["interpolationEnabled"] = interpolationEnabled;
  return true;
}

bool PresetScene::read(const json& source) {
  if (!PresetBase::read(source)) return false;
  static constexpr float kZeros[3] = {};
  // Absent keys reset their fields instead of keeping earlier values, so reading into a used
  // object leaves nothing behind.
  estimateAmbientLight = boolean(source, "estimateAmbientLight", true);
  ambientLightIntensity = number<float>(source, "ambientLightIntensity", 0.03f);
  readVector(source, "ambientBaseColor", ambientBaseColor, kZeros);
  readVector(source, "ambientNoGIColor", ambientNoGIColor, kZeros);
  readVector(source, "eyeLightDiffuseColor", eyeLightDiffuseColor, kZeros);
  readVector(source, "eyeLightSpecularColor", eyeLightSpecularColor, kZeros);
  giDiffuseStrength = number<float>(source, "giDiffuseStrength", 0.0f);
  giBackgroundStrength = number<float>(source, "giBackgroundStrength", 0.0f);
  tonemapExposure = number<float>(source, "tonemapExposure", 0.0f);
  tonemapWhite = number<float>(source, "tonemapWhite", 0.0f);
  tonemapBlack = number<float>(source, "tonemapBlack", 0.0f);
  minLuminance = number<float>(source, "minLuminance", 0.0f);
  luminanceRange = number<float>(source, "luminanceRange", 0.0f);
  lumaUpdateTime = number<float>(source, "lumaUpdateTime", 0.0f);
  return true;
}

bool PresetScene::write(json& target) const {
  if (!PresetBase::write(target)) return false;
  target["estimateAmbientLight"] = estimateAmbientLight;
  target["ambientLightIntensity"] = double(ambientLightIntensity);
  target["ambientBaseColor"] = vectorValue(ambientBaseColor);
  target["ambientNoGIColor"] = vectorValue(ambientNoGIColor);
  target["eyeLightDiffuseColor"] = vectorValue(eyeLightDiffuseColor);
  target["eyeLightSpecularColor"] = vectorValue(eyeLightSpecularColor);
  target["giDiffuseStrength"] = double(giDiffuseStrength);
  target["giBackgroundStrength"] = double(giBackgroundStrength);
  target["tonemapExposure"] = double(tonemapExposure);
  target["tonemapWhite"] = double(tonemapWhite);
  target["tonemapBlack"] = double(tonemapBlack);
  target["minLuminance"] = double(minLuminance);
  target["luminanceRange"] = double(luminanceRange);
  target["lumaUpdateTime"] = double(lumaUpdateTime);
  return true;
}

// Packs a scene into fixed slots. Code that reads the result depends on these positions, so a new
// field must not shift an existing one.
FrameSceneValues frameSceneValues(const PresetScene& scene) {
  FrameSceneValues values;
  values.flags[0] = scene.enabled ? 1 : 0;
  values.flags[1] = scene.estimateAmbientLight ? 1 : 0;
  values.value = scene.ambientLightIntensity;
  const float* colors[4] = {scene.ambientBaseColor, scene.ambientNoGIColor, scene.eyeLightDiffuseColor,
                            scene.eyeLightSpecularColor};
  for (int v = 0; v < 4; ++v) std::copy(colors[v], colors[v] + 3, values.vectors[v]);
  const float scalars[8] = {scene.giDiffuseStrength, scene.giBackgroundStrength, scene.tonemapExposure,
                            scene.tonemapWhite,      scene.tonemapBlack,         scene.minLuminance,
                            scene.luminanceRange,    scene.lumaUpdateTime};
  // i / 4 picks the vector and i % 4 the component: tonemapBlack, at i = 4, goes to vectors[5][0]
  // and minLuminance, at i = 5, to vectors[5][1].
  for (int i = 0; i < 8; ++i) values.vectors[4 + i / 4][i % 4] = scalars[i];
  return values;
}

// ---- The library ----

bool drawCallPresetMatches(const PresetDrawCall& preset, const DrawCallKey& key) {
  const DrawCallKey& filter = preset.key;
  const DrawCallMask& mask = preset.mask;
  // Each attribute bit turns on one test, and those that are on must all pass. With none of the
  // four bits set, any key matches.
  if ((mask.attribute & kPresetMatchTexture) != 0) {
    // Checking both directions compares the hashes as sets, in which order and repeats do not
    // count: {5, 7} matches {7, 5, 5}. With this direction alone, a preset for {5} would also
    // match a call that uses {5, 7}.
    if (!hashesContained(filter.tmemHashes, key.tmemHashes)) return false;
    if (!hashesContained(key.tmemHashes, filter.tmemHashes)) return false;
  }
  if ((mask.attribute & kPresetMatchCombine) != 0) {
    // Either word equal is enough.
    if (filter.combineL != key.combineL && filter.combineH != key.combineH) return false;
  }
  if ((mask.attribute & kPresetMatchOtherMode) != 0) {
    // Bits outside the mask are ignored on both sides: under a mask of 0xF0 the modes 0x12 and
    // 0x1F are equal, as both reduce to 0x10.
    if ((filter.otherModeL & mask.otherModeL) != (key.otherModeL & mask.otherModeL)) return false;
    if ((filter.otherModeH & mask.otherModeH) != (key.otherModeH & mask.otherModeH)) return false;
  }
  if ((mask.attribute & kPresetMatchGeometryMode) != 0) {
    if ((filter.geometryMode & mask.geometryMode) != (key.geometryMode & mask.geometryMode)) return false;
  }
  return true;
}

// Returns indices into materials for the enabled presets that match key. The range points into the
// cached list itself, so it must be used before the next clear, before a refresh that finds a
// change and before a lookup that reaches resolvedKeyLimit. Cached lists are not compared with the
// current presets here; that is left to refresh.
PresetLibrary::Range PresetLibrary::findDrawCallPreset(const DrawCallKey& key,
                                                       const std::map<std::string, PresetMaterial>& materialPresets) {
  const uint64_t hash = key.hash();
  // Every resolved key has its (possibly empty) list of indices, so that a key seen before costs
  // one lookup.
  if (const auto found = materialIndicesByKeyHash.find(hash); found != materialIndicesByKeyHash.end()) {
    return {found->second.data(), found->second.data() + found->second.size()};
  }
  if (resolvedKeyHashes.size() >= resolvedKeyLimit) {
    // The indices name materials by their place in `materials`, which stays as it is.
    materialIndicesByKeyHash.clear();
    resolvedKeyHashes.clear();
  }
  bool& resolved = resolvedKeyHashes[hash];
  if (resolved) return {};
  resolved = true;
  std::vector<uint32_t>& indices = materialIndicesByKeyHash[hash];
  for (const auto& [name, preset] : drawCallPresets) {
    if (!preset.enabled || !drawCallPresetMatches(preset, key)) continue;
    // A preset whose material is absent is skipped, and that result is cached too. Adding the
    // material later still takes effect, because refresh hashes the material presets as well. The
    // material's own enabled flag is not tested here.
    const auto material = materialPresets.find(preset.materialPresetName);
    if (material == materialPresets.end()) continue;
    uint32_t index;
    // One stored material serves all presets that name it. A new one takes the current size as its
    // index: with two stored, the third gets 2.
    if (const auto known = materialIndexByName.find(preset.materialPresetName); known != materialIndexByName.end()) {
      index = known->second;
    } else {
      index = uint32_t(materials.size());
      materials.push_back(material->second);
      materialIndexByName.emplace(preset.materialPresetName, index);
    }
    indices.push_back(index);
  }
  return {indices.data(), indices.data() + indices.size()};
}

namespace {

// XXH3-64 over every field of the presets a lookup depends on, names and lengths included.
class PresetsHasher {
 public:
  PresetsHasher() { XXH3_64bits_reset(&state_); }
  template <typename T>
  void add(const T& value) {
    // Raw bytes are hashed, so class types with alignment gaps are refused: their gap bytes could
    // differ between equal values. Floats are let through although 0.0 and -0.0 differ in bytes,
    // which costs at worst a needless clear.
    static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T> ||
                  std::is_array_v<T>);
    XXH3_64bits_update(&state_, &value, sizeof value);
  }
  void add(const std::string& text) {
    // The length keeps neighbouring texts apart: without it "ab" then "c" would feed the same
    // bytes as "a" then "bc".
    add(text.size());
    XXH3_64bits_update(&state_, text.data(), text.size());
  }
  uint64_t digest() const { return XXH3_64bits_digest(&state_); }

 private:
  XXH3_state_t state_;
};

// A field left out here could be edited without refresh noticing, and lookups would go on using
// the material stored before the edit.
void hashAttributes(PresetsHasher& h, const MaterialAttributes& a) {
  h.add(a.rspLightDiffuseMix);
  h.add(a.ignoreNormalFactor);
  h.add(a.uvDetailScale);
  h.add(a.reflectionFactor);
  h.add(a.reflectionFresnelFactor);
  h.add(a.roughnessFactor);
  h.add(a.refractionFactor);
  h.add(a.shadowCatcherFactor);
  h.add(a.specularColor);
  h.add(a.specularExponent);
  h.add(a.solidAlphaMultiplier);
  h.add(a.shadowAlphaMultiplier);
  h.add(a.depthOrderBias);
  h.add(a.depthDecalBias);
  h.add(a.shadowRayBias);
  h.add(a.selfLight);
  h.add(a.lightGroupMaskBits);
  h.add(a.diffuseColorMix);
  h.add(a.enabledAttributes);
}

}  // namespace

// Hashes the presets on each call and clears the cache when the result differs from the stored
// one, so edits need no explicit notice.
bool PresetLibrary::refresh(const std::map<std::string, PresetMaterial>& materialPresets) {
  PresetsHasher h;
  h.add(drawCallPresets.size());
  for (const auto& [name, preset] : drawCallPresets) {
    h.add(name);
    h.add(preset.enabled);
    h.add(preset.key);
    h.add(preset.mask.otherModeL);
    h.add(preset.mask.otherModeH);
    h.add(preset.mask.geometryMode);
    h.add(preset.mask.attribute);
    h.add(preset.materialPresetName);
  }
  h.add(materialPresets.size());
  for (const auto& [name, material] : materialPresets) {
    h.add(name);
    h.add(material.enabled);
    hashAttributes(h, material.description);
    h.add(material.lightPresetName);
    h.add(material.lightPrimColorTint);
    h.add(material.lightPrimAlphaAttenuation);
    h.add(material.lightEnvColorTint);
    h.add(material.lightEnvAlphaAttenuation);
    h.add(material.lightScale);
    h.add(material.interpolationEnabled);
  }
  const uint64_t hash = h.digest();
  if (hash != presetsHash) {
    clear();
    presetsHash = hash;
  }
  // False tells the caller that no lookup can give a result, since a match needs a preset of each
  // kind.
  return !drawCallPresets.empty() && !materialPresets.empty();
}

// The four containers are emptied together because they depend on one another: an index list or
// name entry that outlived materials would refer to missing or different elements. presetsHash is
// left alone; refresh sets it afterwards.
void PresetLibrary::clear() {
  materials.clear();
  materialIndexByName.clear();
  materialIndicesByKeyHash.clear();
  resolvedKeyHashes.clear();
}

}  // namespace Vexel
