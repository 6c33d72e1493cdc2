// The presets' JSON form (older forms included), the draw-call key and its hash, the library's
// matching and its answer per key, and the draw-call library editor in a headless ImGui frame.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "renderer/display/presets.h"
#include "renderer/display/workload.h"
#include "tests/app/imgui_frames.h"

namespace {
namespace presets_test {

using namespace Vexel;
using nlohmann::json;

// Exercises preset reading and writing, key hashing, filter matching, the library's answer per key
// and the editor's openCall. The JSON tests go from text to a preset and back, the key tests build
// a DrawCallKey from a call and its tiles, and the matching tests combine presetOf and keyOf. The
// library tests share one library and one material map: a refresh drops answers when presets
// changed, and a lookup then fills them again, so the order of the two decides what a test sees.
// Materials are told apart by their specular exponent, and lookups return indices into the
// library's own material copies.
constexpr uint64_t kAll = ~0ull;

// Copies the fixed array into a vector, so that one EXPECT_EQ compares all eight slots and prints
// them when they differ.
std::vector<uint64_t> hashesOf(const DrawCallKey& key) { return {std::begin(key.tmemHashes), std::end(key.tmemHashes)}; }

// ---- JSON ----

TEST(PresetJson, MissingKeysTakeTheReadDefaultsAndOlderFormsAreUnderstood) {
  {
    SCOPED_TRACE("{} into a scene");
    PresetScene scene;
    // The defaults of a read are not those of the constructor: a new scene has a base colour of
    // 0.03 and a white point of 1.05, while reading an empty object sets them to 0. The zeros
    // below therefore show that read assigned these fields.
    ASSERT_TRUE(scene.read(json::object()));
    EXPECT_FALSE(scene.enabled);
    EXPECT_TRUE(scene.estimateAmbientLight);
    EXPECT_FLOAT_EQ(scene.ambientLightIntensity, 0.03f);
    const float* vectors[] = {scene.ambientBaseColor, scene.ambientNoGIColor, scene.eyeLightDiffuseColor,
                              scene.eyeLightSpecularColor};
    for (const float* v : vectors) EXPECT_EQ(std::vector<float>(v, v + 3), std::vector<float>(3, 0.0f));
    for (float value : {scene.giDiffuseStrength, scene.giBackgroundStrength, scene.tonemapExposure, scene.tonemapWhite,
                        scene.tonemapBlack, scene.minLuminance, scene.luminanceRange, scene.lumaUpdateTime}) {
      EXPECT_EQ(value, 0.0f);
    }
  }
  struct Case {
    const char* what;
    const char* text;
    std::function<void(const PresetDrawCall&)> check;
  };
  // Each text is read into a preset of its own. In the case with both hash lists, the presence of
  // "textureHashes" decides, even when it is empty: all eight slots become all ones and the [1, 2]
  // of "tmemHashes" is not used.
  const Case cases[] = {
      {"\"filter\" wins over \"key\" and \"mask\"",
       R"({"enabled": true, "filter": {"tmemHashes": [5], "combineL": 7, "enabledAttributes": -1},
           "key": {"tmemHashes": [9], "combineL": 9}, "mask": {"attribute": 2}, "materialPresetName": "m"})",
       [](const PresetDrawCall& p) {
         EXPECT_TRUE(p.enabled);
         EXPECT_EQ(p.key.tmemHashes[0], 5u);
         EXPECT_EQ(p.key.combineL, 7u);
         // The -1 of "enabledAttributes" becomes 64 set bits, and the three word masks come out as
         // all ones. The "mask" object beside the filter, with its attribute 2, has no effect.
         EXPECT_EQ(p.mask.otherModeL, 0xFFFFFFFFu);
         EXPECT_EQ(p.mask.otherModeH, 0xFFFFFFFFu);
         EXPECT_EQ(p.mask.geometryMode, 0xFFFFFFFFu);
         EXPECT_EQ(p.mask.attribute, kAll);
         EXPECT_EQ(p.materialPresetName, "m");
       }},
      {"neither \"filter\" nor \"mask\": attribute 0", R"({"key": {"otherModeL": 3}})",
       [](const PresetDrawCall& p) {
         EXPECT_FALSE(p.enabled);
         EXPECT_EQ(p.key.otherModeL, 3u);
         EXPECT_EQ(p.mask.attribute, 0u);
         EXPECT_EQ(p.materialPresetName, "");
       }},
      {"three hashes", R"({"key": {"tmemHashes": [1, 2, 18446744073709551615]}})",
       [](const PresetDrawCall& p) {
         // The third number is 2^64 - 1, which fits neither a signed 64-bit integer nor a double
         // exactly, so the hashes have to be read as unsigned. Slots after a short list are 0.
         EXPECT_EQ(hashesOf(p.key), (std::vector<uint64_t>{1, 2, kAll, 0, 0, 0, 0, 0}));
       }},
      {"ten hashes", R"({"key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}})",
       [](const PresetDrawCall& p) {
         // The ninth and tenth hash are dropped; the key has eight slots and nothing may be
         // written past them.
         EXPECT_EQ(hashesOf(p.key), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
       }},
      {"\"textureHashes\" beside \"tmemHashes\"", R"({"key": {"textureHashes": [], "tmemHashes": [1, 2]}})",
       [](const PresetDrawCall& p) { EXPECT_EQ(hashesOf(p.key), std::vector<uint64_t>(8, kAll)); }},
      {"\"combine\" over \"combineL\" and \"combineH\"",
       R"({"key": {"combine": 8589934593, "combineL": 7, "combineH": 9}})",
       [](const PresetDrawCall& p) {
         // 8589934593 is 0x200000001: the low 32 bits give combineL = 1 and the high 32 bits give
         // combineH = 2.
         EXPECT_EQ(p.key.combineL, 1u);
         EXPECT_EQ(p.key.combineH, 2u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresetDrawCall preset;
    preset.mask.attribute = 99;  // every read sets the mask
    ASSERT_TRUE(preset.read(json::parse(c.text)));
    c.check(preset);
  }
  {
    SCOPED_TRACE("a material without \"description\"");
    PresetMaterial material;
    material.enabled = false;
    material.lightScale = 4.0f;
    // Without a description the read returns false instead of throwing, and it stops partway:
    // "enabled" has been taken by then, while "lightScale" has not, so the 4.0 set above stays.
    EXPECT_FALSE(material.read(json::parse(R"({"enabled": true, "lightScale": 2.0})")));
    EXPECT_TRUE(material.enabled);
    EXPECT_EQ(material.lightScale, 4.0f);
  }
}

// Sets fields to recognisable values, writes them, and reads the JSON into a fresh object. A key
// that is lost, or two keys that are swapped, then shows up as a difference.
TEST(PresetJson, EachKindReadsBackWhatItWrote) {
  PresetDrawCall drawCall;
  // The top bit of each hash is set, so the values exceed the signed 64-bit range. The
  // is_number_unsigned check further down relies on this.
  for (int i = 0; i < 8; ++i) drawCall.key.tmemHashes[i] = 0xF000000000000001ull + i;
  drawCall.key.combineL = 0xFC121824;
  drawCall.key.combineH = 0xFF33FFFF;
  drawCall.key.otherModeL = 0x00504240;
  drawCall.key.otherModeH = 0xEF000CF0;
  drawCall.key.geometryMode = 0x00220405;
  drawCall.mask = {0x30, 0xC00000, 0x400, kAll};
  drawCall.materialPresetName = "metal";
  json written;
  ASSERT_TRUE(drawCall.write(written));
  PresetDrawCall drawCallBack;
  ASSERT_TRUE(drawCallBack.read(written));
  // Compares whole objects, padding included. The key's hash runs over the same 88 bytes, so the
  // padding has to be equal as well.
  EXPECT_EQ(std::memcmp(&drawCallBack.key, &drawCall.key, sizeof(DrawCallKey)), 0);
  EXPECT_EQ(drawCallBack.mask.otherModeL, 0x30u);
  EXPECT_EQ(drawCallBack.mask.otherModeH, 0xC00000u);
  EXPECT_EQ(drawCallBack.mask.geometryMode, 0x400u);
  EXPECT_EQ(drawCallBack.mask.attribute, kAll);
  EXPECT_EQ(drawCallBack.materialPresetName, "metal");
  EXPECT_TRUE(written["key"]["tmemHashes"][7].is_number_unsigned());

  PresetMaterial material;
  material.enabled = false;
  MaterialAttributes& a = material.description;
  // The 18 floats get 0.25, 0.75 and so on up to 8.75. The values are distinct, so a swap is
  // noticed, and exact in binary, so the byte comparison below cannot fail through rounding.
  float next = 0.25f;
  for (float* f : {&a.rspLightDiffuseMix, &a.ignoreNormalFactor, &a.uvDetailScale, &a.reflectionFactor,
                   &a.reflectionFresnelFactor, &a.roughnessFactor, &a.refractionFactor, &a.shadowCatcherFactor,
                   &a.specularColor[0], &a.specularColor[2], &a.specularExponent, &a.solidAlphaMultiplier,
                   &a.shadowAlphaMultiplier, &a.depthOrderBias, &a.depthDecalBias, &a.shadowRayBias, &a.selfLight[1],
                   &a.diffuseColorMix[3]}) {
    *f = next;
    next += 0.5f;
  }
  // Bit 31 is set, so the mask bits must pass through JSON as an unsigned number.
  a.lightGroupMaskBits = 0x80000001u;
  a.enabledAttributes = 0x7FFFF;
  material.lightPresetName = "torches";
  // 0.1f has no exact binary form, yet exact equality is right below: widening a float to double
  // and narrowing it again gives back the same float.
  material.lightPrimColorTint = 0.1f;
  material.lightPrimAlphaAttenuation = 0.2f;
  material.lightEnvColorTint = 0.3f;
  material.lightEnvAlphaAttenuation = 0.4f;
  material.lightScale = 2.5f;
  material.interpolationEnabled = false;
  // Starts from an empty value, so that no key written for the draw call is still there when the
  // material is read.
  written = json();
  ASSERT_TRUE(material.write(written));
  PresetMaterial materialBack;
  ASSERT_TRUE(materialBack.read(written));
  EXPECT_EQ(std::memcmp(&materialBack.description, &material.description, sizeof(MaterialAttributes)), 0);
  EXPECT_FALSE(materialBack.enabled);
  EXPECT_EQ(materialBack.lightPresetName, "torches");
  EXPECT_EQ(materialBack.lightPrimColorTint, 0.1f);
  EXPECT_EQ(materialBack.lightPrimAlphaAttenuation, 0.2f);
  EXPECT_EQ(materialBack.lightEnvColorTint, 0.3f);
  EXPECT_EQ(materialBack.lightEnvAlphaAttenuation, 0.4f);
  EXPECT_EQ(materialBack.lightScale, 2.5f);
  EXPECT_FALSE(materialBack.interpolationEnabled);

  // The constructor defaults, written as the floats widened to double.
  const PresetScene scene;
  written = json();
  ASSERT_TRUE(scene.write(written));
  EXPECT_EQ(written["ambientLightIntensity"].get<double>(), double(0.03f));
  EXPECT_EQ(written["ambientBaseColor"][2].get<double>(), double(0.03f));
  EXPECT_EQ(written["eyeLightDiffuseColor"][0].get<double>(), double(0.008f));
  EXPECT_EQ(written["tonemapWhite"].get<double>(), double(1.05f));
  EXPECT_EQ(written["lumaUpdateTime"].get<double>(), double(1.1f));
  // The frame's copy of them: the two flags, the intensity, the colours, the scalars in order.
  const FrameSceneValues frame = frameSceneValues(scene);
  EXPECT_EQ(frame.flags[0], 1u);
  EXPECT_EQ(frame.flags[1], 1u);
  EXPECT_EQ(frame.value, 0.03f);
  using Row = std::vector<float>;
  // Each vector of the frame's copy has four floats. A colour fills three of them and leaves the
  // fourth at 0.
  auto row = [&frame](int v) { return Row(frame.vectors[v], frame.vectors[v] + 4); };
  EXPECT_EQ(row(0), (Row{0.03f, 0.03f, 0.03f, 0.0f}));
  EXPECT_EQ(row(2), (Row{0.008f, 0.008f, 0.008f, 0.0f}));
  EXPECT_EQ(row(3), (Row{0.004f, 0.004f, 0.004f, 0.0f}));
  // The eight scalars fill rows 4 and 5 without gaps: the white point 1.05 is the fourth, at the
  // end of row 4, and the luma update time 1.1 the eighth, at the end of row 5.
  EXPECT_EQ(row(4), (Row{1.5f, 0.5f, 0.35f, 1.05f}));
  EXPECT_EQ(row(5), (Row{0.0f, 0.3f, 0.0f, 1.1f}));
  PresetScene sceneBack;
  // Changed away from its default of 1.5 first. Otherwise the constructor's value would satisfy
  // the comparison even if read left the field alone.
  sceneBack.giDiffuseStrength = 0.0f;
  ASSERT_TRUE(sceneBack.read(written));
  // Compares the scenes through their frame copies, which covers every value a frame receives in
  // one comparison.
  const FrameSceneValues expected = frameSceneValues(scene), got = frameSceneValues(sceneBack);
  EXPECT_EQ(std::memcmp(&expected, &got, sizeof(FrameSceneValues)), 0);
}

TEST(PresetJson, MalformedInputRaisesTheLibrarysError) {
  // Each text is valid JSON, so parsing succeeds and the exception comes from read meeting a wrong
  // type: an array for the object, a string for a number, a number for an array and so on.
  const char* malformed[] = {
      R"([1, 2])",
      R"({"enabled": "yes"})",
      R"({"key": {"combineL": "7"}})",
      R"({"key": {"tmemHashes": 5}})",
      R"({"key": {"tmemHashes": ["a"]}})",
      R"({"filter": 3})",
      R"({"mask": {"attribute": true}})",
      R"({"materialPresetName": 4})",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    PresetDrawCall preset;
    EXPECT_THROW(preset.read(json::parse(text)), json::exception);
  }
  // A short vector: the attributes are stored only once the whole description was read.
  PresetMaterial material;
  // The exponent of 2 in the text is valid and the two-element "selfLight" is not. Still finding 7
  // afterwards shows that a failed read leaves no half-updated attributes.
  material.description.specularExponent = 7.0f;
  EXPECT_THROW(material.read(json::parse(R"({"description": {"specularExponent": 2, "selfLight": [1, 2]}})")),
               json::exception);
  EXPECT_EQ(material.description.specularExponent, 7.0f);
  PresetScene scene;
  EXPECT_THROW(scene.read(json::parse(R"({"ambientBaseColor": 1})")), json::exception);
}

// ---- The key ----

TEST(DrawCallKeyHash, IsXxh3OfTheEightyEightBytesAndSkipsFramebufferTiles) {
  // The tile list is longer than the call's share of it. The call uses tiles 2 to 11, ten tiles
  // for eight slots, so the hashes 0x108 and 0x109 of the last two do not enter the key.
  std::vector<DrawCallTile> tiles(12);
  DrawCall call;
  call.combine = 0x1122334455667788ull;
  call.otherMode = 0x99AABBCCDDEEFF00ull;
  call.geometryMode = 0x00220405;
  call.tileIndex = 2;
  call.tileCount = 10;
  for (uint32_t i = 0; i < 10; ++i) tiles[2 + i].textureHash = 0x100 + i;
  tiles[3].fromFramebuffer = 1;  // a tile copy's id is no texture hash
  tiles[5].textureHash = 0;
  const DrawCallKey key(call, tiles);
  // Tiles 3 and 5 land in slots 1 and 3. A skipped tile keeps its slot as 0 and later hashes do
  // not move up, so a slot number still tells which tile of the call it belongs to.
  EXPECT_EQ(hashesOf(key), (std::vector<uint64_t>{0x100, 0, 0x102, 0, 0x104, 0x105, 0x106, 0x107}));

  // Lays out the expected bytes by hand, to pin the layout as well as the hash function. The
  // fields take 64 + 5 * 4 = 84 bytes and the last four stay zero. They are hashed too, so a key
  // with stray bytes there would hash differently from an equal one.
  uint8_t bytes[88] = {};
  // Writes the low byte first, whatever the byte order of the host.
  auto put = [&bytes](size_t offset, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
  };
  for (int i = 0; i < 8; ++i) put(8 * i, key.tmemHashes[i], 8);
  // The 64-bit combine is split with its low word first: 0x55667788 at offset 64, then 0x11223344
  // at 68. The other mode follows in the same way at 72 and 76.
  put(64, 0x55667788, 4);
  put(68, 0x11223344, 4);
  put(72, 0xDDEEFF00, 4);
  put(76, 0x99AABBCC, 4);
  put(80, 0x00220405, 4);
  EXPECT_EQ(key.hash(), XXH3_64bits(bytes, sizeof bytes));

  // Tiles without hashes leave eight zero slots.
  std::vector<DrawCallTile> blank(3);
  call.tileIndex = 0;
  call.tileCount = 3;
  const DrawCallKey plain(call, blank);
  EXPECT_EQ(hashesOf(plain), std::vector<uint64_t>(8, 0));
  // Only the eight hash slots are cleared. The combine, other-mode and geometry words stay,
  // because the call still has them.
  std::memset(bytes, 0, 64);
  EXPECT_EQ(plain.hash(), XXH3_64bits(bytes, sizeof bytes));
}

// ---- Matching ----

PresetDrawCall presetOf(std::vector<uint64_t> hashes, uint64_t attribute, const std::string& material = "m") {
  PresetDrawCall preset;
  // The copy is unchecked, so a caller may pass at most eight hashes. Slots not given, the mask's
  // three words and the other key words keep their defaults.
  std::copy(hashes.begin(), hashes.end(), preset.key.tmemHashes);
  preset.mask.attribute = attribute;
  preset.materialPresetName = material;
  return preset;
}

// Builds a key with texture hashes only. As in presetOf, the list must not be longer than eight.
DrawCallKey keyOf(std::vector<uint64_t> hashes) {
  DrawCallKey key;
  std::copy(hashes.begin(), hashes.end(), key.tmemHashes);
  return key;
}

TEST(PresetMatching, TheFilterTestsOnlyTheMaskedParts) {
  constexpr uint64_t A = 0xA, B = 0xB;
  struct Case {
    const char* what;
    PresetDrawCall preset;
    DrawCallKey key;
    bool matches;
  };
  // Texture hashes are compared without regard to order, but each side must hold what the other
  // holds. The key's list ends at its first zero: {A, 0, B} counts as A alone, so a preset with A
  // and B fails. With attribute 0, or with only bits outside the four known ones, nothing is
  // tested and the preset passes.
  std::vector<Case> cases = {
      {"hashes in another order", presetOf({B, A}, kPresetMatchTexture), keyOf({A, B}), true},
      {"a hash after the key's first zero", presetOf({A, B}, kPresetMatchTexture), keyOf({A, 0, B}), false},
      {"a key hash the preset lacks", presetOf({A}, kPresetMatchTexture), keyOf({A, B}), false},
      {"attribute 0 passes anything", presetOf({A}, 0), keyOf({B}), true},
      {"bits other than the four are ignored", presetOf({A}, kAll & ~(kPresetMatchTexture | kPresetMatchCombine |
                                                                      kPresetMatchOtherMode | kPresetMatchGeometryMode)),
       keyOf({B}), true},
  };
  // An equal combineL is enough: 5 equals 5, so the preset matches although the high words are 6
  // and 7. Setting the key's low word to 4 afterwards leaves no equal word, and the match is gone.
  // push_back copies the case, so later edits do not touch the one already stored.
  Case combine = {"under the combine bit equal L alone", presetOf({}, kPresetMatchCombine), keyOf({}), true};
  combine.preset.key.combineL = 5;
  combine.preset.key.combineH = 6;
  combine.key.combineL = 5;
  combine.key.combineH = 7;
  cases.push_back(combine);
  combine.what = "neither combine word equal";
  combine.key.combineL = 4;
  combine.matches = false;
  cases.push_back(combine);
  Case modes = {"other-mode bits outside the mask", presetOf({}, kPresetMatchOtherMode), keyOf({}), true};
  modes.preset.key.otherModeL = 0x0F;
  modes.preset.mask.otherModeL = 0x03;
  // Under the mask 0x03 both 0x0F and 0xF3 give 0x03, so the differing upper bits do not count.
  modes.key.otherModeL = 0xF3;
  cases.push_back(modes);
  modes.what = "a masked other-mode bit differs";
  modes.preset.mask.otherModeH = 1;
  // Unlike the combine words, both other-mode words must agree. The low words still match here,
  // but bit 0 of the high word is now masked and set only in the key.
  modes.key.otherModeH = 1;
  modes.matches = false;
  cases.push_back(modes);
  Case geometry = {"a masked geometry bit differs", presetOf({}, kPresetMatchGeometryMode), keyOf({}), false};
  geometry.preset.mask.geometryMode = 0x400;
  geometry.key.geometryMode = 0x400;
  cases.push_back(geometry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(drawCallPresetMatches(c.preset, c.key), c.matches);
  }
}

// Holds a library and the material map that the caller passes to each call. The library keeps
// copies of the materials it found, and the exponents 2 for "m" and 3 for "n" show which one an
// index refers to.
class PresetLibraryTest : public testing::Test {
 protected:
  PresetLibraryTest() {
    materialPresets["m"].description.specularExponent = 2.0f;
    materialPresets["n"].description.specularExponent = 3.0f;
  }
  // Copies the indices out of the returned range, so that a result can still be compared after
  // later lookups have changed the library.
  std::vector<uint32_t> find(const DrawCallKey& key) {
    const PresetLibrary::Range range = library.findDrawCallPreset(key, materialPresets);
    return {range.begin(), range.end()};
  }

  PresetLibrary library;
  std::map<std::string, PresetMaterial> materialPresets;
};

TEST_F(PresetLibraryTest, MatchesCollectMaterialsInNameOrderOncePerKey) {
  // No presets: nothing, but the key counts as resolved.
  EXPECT_TRUE(find(keyOf({1})).empty());
  // A key without any match is recorded too. Otherwise it would be tested against the presets
  // again on each lookup, and the last check of this test would find the presets added since.
  EXPECT_EQ(library.resolvedKeyHashes.count(keyOf({1}).hash()), 1u);

  // Attribute 0 lets these presets match any key, so only their names, materials and enabled flags
  // decide the answer. They are inserted out of order on purpose; the map hands them out as a, b,
  // c, d, e.
  library.drawCallPresets["b"] = presetOf({}, 0, "n");
  library.drawCallPresets["a"] = presetOf({}, 0, "n");
  library.drawCallPresets["c"] = presetOf({}, 0, "m");
  library.drawCallPresets["d"] = presetOf({}, 0, "missing");
  library.drawCallPresets["e"] = presetOf({}, 0, "m");
  library.drawCallPresets["e"].enabled = false;
  // Two presets naming "n" give one index twice, before "c"'s "m"; the missing one and the
  // disabled one contribute nothing.
  EXPECT_EQ(find(keyOf({2})), (std::vector<uint32_t>{0, 0, 1}));
  // Indices follow the order in which materials are first found, not their names. Preset "a"
  // brings "n" as index 0, "b" reuses it, and "c" brings "m" as index 1.
  ASSERT_EQ(library.materials.size(), 2u);
  EXPECT_EQ(library.materials[0].description.specularExponent, 3.0f);
  EXPECT_EQ(library.materials[1].description.specularExponent, 2.0f);

  // The answer of a key is kept: a second lookup tests no preset, and materials stay copies.
  library.drawCallPresets.clear();
  materialPresets["n"].description.specularExponent = 9.0f;
  EXPECT_EQ(find(keyOf({2})), (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(library.materials[0].description.specularExponent, 3.0f);
  // Another key finds the same material under its old index.
  library.drawCallPresets["x"] = presetOf({3}, kPresetMatchTexture, "m");
  EXPECT_EQ(find(keyOf({3})), (std::vector<uint32_t>{1}));
  EXPECT_EQ(library.materials.size(), 2u);
  // Answers of earlier keys do not change.
  EXPECT_TRUE(find(keyOf({1})).empty());
}

// The flush's refresh before each frame's lookups: changed presets (a material's value, a preset
// added, renamed, disabled or removed) drop the answers and copies made with the old ones; the
// same presets keep them; no draw-call preset or no material preset means no lookup.
TEST_F(PresetLibraryTest, ChangedPresetsApplyFromTheNextRefresh) {
  // The result tells the caller whether lookups are worth making. Material presets exist already,
  // so the missing draw-call preset alone makes it false.
  EXPECT_FALSE(library.refresh(materialPresets)) << "no draw-call preset";
  library.drawCallPresets["a"] = presetOf({}, 0, "n");
  ASSERT_TRUE(library.refresh(materialPresets));
  EXPECT_EQ(find(keyOf({1})), (std::vector<uint32_t>{0}));
  ASSERT_TRUE(library.refresh(materialPresets));
  EXPECT_EQ(library.resolvedKeyHashes.size(), 1u) << "unchanged presets keep their answers";

  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<uint32_t> found;  // for the key after the change
    float exponent;               // of the first material found
  };
  // The changes build on one another. After the second, "a" names "n" and "b" names "m", giving
  // {0, 1}; then both name "m", giving {0, 0}. The light preset changes neither index nor
  // exponent, so only the dropped answers reveal that the refresh noticed it.
  const std::vector<Case> cases = {
      {"a material's value", [&] { materialPresets["n"].description.specularExponent = 9.0f; }, {0}, 9.0f},
      {"a second preset", [&] { library.drawCallPresets["b"] = presetOf({}, 0, "m"); }, {0, 1}, 9.0f},
      {"a preset names another material", [&] { library.drawCallPresets["a"].materialPresetName = "m"; }, {0, 0}, 2.0f},
      {"a preset disabled", [&] { library.drawCallPresets["a"].enabled = false; }, {0}, 2.0f},
      {"a preset removed", [&] { library.drawCallPresets.erase("a"); }, {0}, 2.0f},
      {"a material's light preset", [&] { materialPresets["m"].lightPresetName = "lamps"; }, {0}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    ASSERT_TRUE(library.refresh(materialPresets));
    // Checked before the next find, so it is the refresh that emptied the answers.
    EXPECT_TRUE(library.resolvedKeyHashes.empty());
    const std::vector<uint32_t> found = find(keyOf({1}));
    EXPECT_EQ(found, c.found);
    ASSERT_FALSE(found.empty());
    // Indices are only valid for the material list they were made with. The refresh dropped the
    // old copies, so the index is looked up in the list rebuilt by this find.
    EXPECT_EQ(library.materials[found[0]].description.specularExponent, c.exponent);
  }
  // Draw-call preset "b" is still there, so the false result comes from the empty material map
  // alone. The old copies must go as well.
  materialPresets.clear();
  EXPECT_FALSE(library.refresh(materialPresets)) << "no material preset";
  EXPECT_TRUE(library.materials.empty());
}

// A long session whose every frame draws keys never seen before (animated textures), as the
// flush looks them up: a refresh per frame, then the frame's lookups when presets exist. A million
// distinct keys leave the per-key answers within the library's limit (lowered, so that the test
// runs in cache), and a key's answer after many drops is still right.
TEST_F(PresetLibraryTest, AMillionDistinctKeysKeepTheAnswersBounded) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer build checks the memory of the same path on a tenth of the session.
  constexpr uint32_t kFrames = 100;
#else
  constexpr uint32_t kFrames = 1000;
#endif
  constexpr uint32_t kKeysPerFrame = 1000;
  // Larger than one frame's 1000 keys, but far below the session's total, so the limit is reached
  // again and again between lookups.
  constexpr size_t kLimit = 4096;
  // With no presets the refresh returns false and no lookup is made; with ten, each key is looked
  // up.
  for (const int presets : {0, 10}) {
    SCOPED_TRACE(std::to_string(presets) + " presets");
    // A new library discards the previous pass's answers and also resets the limit, which
    // therefore has to be lowered after it.
    library = PresetLibrary();
    library.resolvedKeyLimit = kLimit;
    materialPresets.clear();
    for (int p = 0; p < presets; ++p) {
      const std::string name = "material " + std::to_string(p);
      materialPresets[name].description.specularExponent = float(p + 1);
      PresetDrawCall preset = presetOf({}, kPresetMatchCombine, name);
      preset.key.combineL = uint32_t(p);
      // The keys leave combineH at its default, which differs from this value. Otherwise equal
      // high words would make the presets match regardless of combineL.
      preset.key.combineH = 0xFFFFFFFFu;
      library.drawCallPresets["preset " + std::to_string(p)] = preset;
    }
    size_t mostKeys = 0, mostBuckets = 0;
    uint64_t looked = 0;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
      if (!library.refresh(materialPresets)) continue;
      for (uint32_t k = 0; k < kKeysPerFrame; ++k) {
        // Numbers the keys across all frames without repeats. Frame 2 with k = 5 gives n = 2005:
        // the hash is 2006, never 0, and combineL is 2005 % 16 = 5, so preset 5 matches and its
        // exponent is 6.
        const uint64_t n = uint64_t(frame) * kKeysPerFrame + k;
        DrawCallKey key;
        key.tmemHashes[0] = n + 1;
        key.combineL = uint32_t(n % 16);
        const PresetLibrary::Range found = library.findDrawCallPreset(key, materialPresets);
        ++looked;
        // A combine of 0..9 finds its preset's material, the others nothing.
        const bool matches = n % 16 < uint64_t(presets);
        ASSERT_EQ(found.size(), matches ? 1u : 0u) << n;
        if (matches) {
          ASSERT_EQ(library.materials[*found.begin()].description.specularExponent, float(n % 16 + 1)) << n;
        }
      }
      mostKeys = std::max({mostKeys, library.resolvedKeyHashes.size(), library.materialIndicesByKeyHash.size()});
      // Emptying a hash table may keep its buckets, so the entry count alone would not show its
      // memory growing. The bound of four times the limit leaves room for how the table grows.
      mostBuckets = std::max(mostBuckets, library.materialIndicesByKeyHash.bucket_count());
    }
    EXPECT_EQ(looked, presets == 0 ? 0u : uint64_t(kFrames) * kKeysPerFrame);
    EXPECT_LE(mostKeys, kLimit);
    EXPECT_LE(mostBuckets, 4 * kLimit);
    // Dropping answers must not make later lookups append further copies of the same materials.
    EXPECT_LE(library.materials.size(), size_t(presets));
  }
  // The library alone, looked up without presets and without a refresh, stays bounded too.
  library = PresetLibrary();
  // No refresh runs in this loop, so the lookup itself has to keep 20,000 distinct keys within the
  // limit.
  library.resolvedKeyLimit = 1000;
  for (uint64_t n = 0; n < 20000; ++n) {
    DrawCallKey key;
    key.tmemHashes[0] = n + 1;
    library.findDrawCallPreset(key, materialPresets);
  }
  EXPECT_LE(library.resolvedKeyHashes.size(), 1000u);
}

// ---- The editor ----

TEST(DrawCallLibraryEditorTest, OpenCallTakesTheKeyAndBringsTheWindowForward) {
  DrawCallLibraryEditor editor;
  EXPECT_TRUE(editor.preset.enabled);
  EXPECT_FALSE(editor.open);
  EXPECT_STREQ(editor.newPresetLabel, "New preset name");
  EXPECT_STREQ(editor.deletePresetLabel, "Delete preset");
  editor.preset.materialPresetName = "kept";
  editor.preset.enabled = false;
  DrawCallKey key = keyOf({4, 5});
  key.combineH = 6;
  key.geometryMode = 7;

  // Without an ImGui context it only takes the key.
  editor.openCall(key);
  EXPECT_TRUE(editor.open);

  // The frame function reads these through references, so the test can switch parts of the next
  // frame on and off.
  bool drawLibrary = true, openInFrame = false;
  imguitest::Frames frames([&] {
    ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
    if (drawLibrary) {
      ImGui::Begin("Draw call library");
      ImGui::Text("presets");
      ImGui::End();
    }
    ImGui::Begin("Other");
    ImGui::Text("other");
    ImGui::End();
    // Called after both windows have ended but still inside the frame, so openCall has to reach
    // the library window by name.
    if (openInFrame) editor.openCall(key);
  });
  // With no such window yet it does nothing more.
  drawLibrary = false;
  openInFrame = true;
  frames.frame();
  EXPECT_EQ(ImGui::FindWindowByName("Draw call library"), nullptr);

  drawLibrary = true;
  openInFrame = false;
  frames.frame();
  // Sets up the opposite of what openCall must achieve: the library window is collapsed and
  // another one has the focus.
  ImGui::SetWindowCollapsed("Draw call library", true);
  ImGui::SetWindowFocus("Other");
  frames.frame();
  ImGuiWindow* library = ImGui::FindWindowByName("Draw call library");
  ASSERT_NE(library, nullptr);
  ASSERT_TRUE(library->Collapsed);

  // Clears the open flag and key left by the earlier calls, so the checks below can only pass
  // through the next one. The frame function refers to the variable itself and sees the new value.
  editor = DrawCallLibraryEditor();
  editor.preset.materialPresetName = "kept";
  editor.preset.enabled = false;
  openInFrame = true;
  // The call comes after this frame's windows were submitted. A second frame, without the call,
  // draws the library window in its new state before it is checked.
  frames.frame();
  openInFrame = false;
  frames.frame();
  EXPECT_FALSE(library->Collapsed);
  EXPECT_EQ(GImGui->NavWindow, library);
  EXPECT_TRUE(editor.open);
  EXPECT_EQ(std::memcmp(&editor.preset.key, &key, sizeof key), 0);
  // The mask becomes all ones, so the new preset starts out testing everything about the call. The
  // material name and the enabled flag are not part of the key and keep what the user had set.
  EXPECT_EQ(editor.preset.mask.otherModeL, 0xFFFFFFFFu);
  EXPECT_EQ(editor.preset.mask.otherModeH, 0xFFFFFFFFu);
  EXPECT_EQ(editor.preset.mask.geometryMode, 0xFFFFFFFFu);
  EXPECT_EQ(editor.preset.mask.attribute, kAll);
  EXPECT_EQ(editor.preset.materialPresetName, "kept");
  EXPECT_FALSE(editor.preset.enabled);
}

}  // namespace presets_test
}  // namespace
