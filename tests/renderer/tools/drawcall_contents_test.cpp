// A draw call's contents in the debugger's tree and the texture replacement panel, in headless
// ImGui frames, with a fake texture cache and a file dialog back end that answers what the test
// chose: the draw-call preset key, the panel's texts, refusals and cache calls, and the dumps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <unistd.h>
#include <imgui_internal.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "renderer/display/framebuffer_services.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/vi_registers.h"
#include "renderer/display/workload.h"
#include "renderer/shaders/raster_shader_text.h"
#include "renderer/tools/debugger.h"
#include "tests/app/imgui_frames.h"

namespace {
namespace drawcall_contents_test {

using namespace Vexel;
namespace fs = std::filesystem;

// A cache with one loaded pack and one replacement; it records what the panel asks of it.
class FakeCache : public TextureCache {
 public:
  bool hasHash(uint64_t) const override { return false; }
  bool useTextureIndex(uint64_t hash, uint64_t, uint32_t& index) override {
    index = 3;
    return hash == textureHash;
  }
  RenderTexture* getTexture(uint32_t) override { return nullptr; }
  bool findReplacement(uint64_t hash, ReplacementEntry& entry) const override {
    if (hash != replacedHash) return false;
    entry.relativePath = "sub/old.png";
    entry.shift = 1;
    entry.operation = 2;
    return true;
  }
  bool addReplacement(uint64_t hash, const std::string& path, uint32_t shift) override {
    added.push_back({hash, path, shift});
    return true;
  }
  void setReplacementShift(uint64_t hash, uint32_t shift) override { shifts.push_back({hash, shift}); }
  void setReplacementOperation(uint64_t hash, uint32_t operation) override { operations.push_back({hash, operation}); }
  bool loadedAsSingleDirectory() const override { return singleDirectory; }
  fs::path loadedDirectory() const override { return directory; }
  uint32_t replacementHashVersion() const override { return hashVersion; }
  bool textureTMEMBytes(uint32_t index, std::vector<uint8_t>& bytes) override {
    if (index != 3) return false;
    bytes = tmem;
    return true;
  }

  struct Added {
    uint64_t hash;
    std::string path;
    uint32_t shift;
    bool operator==(const Added&) const = default;
  };
  uint64_t textureHash = 0x55;
  uint64_t replacedHash = 0x1a;
  bool singleDirectory = true;
  uint32_t hashVersion = 5;
  fs::path directory;
  std::vector<uint8_t> tmem = {1, 2, 3, 0, 255};
  std::vector<Added> added;
  std::vector<std::pair<uint64_t, uint32_t>> shifts;
  std::vector<std::pair<uint64_t, uint32_t>> operations;
};

// The file dialog back end: answers the next path (or cancels with an empty one) and keeps the
// filters it was shown.
std::wstring nextPath;
std::vector<std::wstring> shownFilters;

int32_t answer(wchar_t** path, const FileDialog::NativeFilter* filters, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) shownFilters.push_back(std::wstring(filters[i].name) + L"|" + filters[i].spec);
  if (nextPath.empty()) return 2;
  *path = static_cast<wchar_t*>(std::malloc((nextPath.size() + 1) * sizeof(wchar_t)));
  std::wcscpy(*path, nextPath.c_str());
  return 1;
}
const FileDialog::Backend kBackend = {
    [](wchar_t**, const wchar_t*) -> int32_t { return 2; },
    [](wchar_t** path, const FileDialog::NativeFilter* filters, uint32_t count, const wchar_t*) {
      return answer(path, filters, count);
    },
    [](wchar_t** path, const FileDialog::NativeFilter* filters, uint32_t count, const wchar_t*, const wchar_t*) {
      return answer(path, filters, count);
    },
    [](wchar_t* path) { std::free(path); },
};

// Entry `index` of the open combo's list.
ImGuiID comboEntry(int index, const char* label) {
  return imguitest::id(imguitest::id(imguitest::window_id("##Combo_00"), index), label);
}

// The clipboard as the frames hand it over; every text put on it is kept.
std::vector<std::string> clipboard;

// A folder of the test's own, removed afterwards.
struct Folder {
  fs::path path;
  Folder() {
    path = fs::temp_directory_path() / ("velk_debugger_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path / "pack");
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The debugger over one pair with one perspective projection of two calls, opened on the
// selected call, tile and load.
class CallContents : public ::testing::Test {
 protected:
  CallContents() {
    previous = FileDialog::installBackend(kBackend);
    nextPath.clear();
    shownFilters.clear();
    clipboard.clear();
    cache.directory = folder.path / "pack";
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = [](void*, const char* text) { clipboard.push_back(text); };
    io.GetClipboardTextFn = [](void*) { return clipboard.empty() ? "" : clipboard.back().c_str(); };

    w.framebufferPairs.resize(1);
    w.framebufferPairCount = 1;
    FramebufferPair& pair = w.framebufferPairs[0];
    pair.projections.resize(1);
    pair.projectionCount = 1;
    Projection& projection = pair.projections[0];
    projection.type = ProjectionPerspective;
    // Call 0: three tiles (a hash, none yet, a tile copy), point sampled, 1-cycle without FORCE_BL.
    // Call 1: one tile, bilinear, 2-cycle with FORCE_BL.
    for (uint32_t k = 0; k < 2; ++k) {
      projection.drawCalls.push_back(DrawCall::zeroed());
      ++projection.drawCallCount;
      ++w.drawCallCounter;
    }
    DrawCall& a = projection.drawCalls[0];
    a.tileIndex = 0, a.tileCount = 3;
    a.combine = uint64_t(0x22222222) << 32 | 0x11111111;
    a.otherMode = 0x33333333u & ~(1u << 14);
    a.geometryMode = 0x44444444;
    DrawCall& b = projection.drawCalls[1];
    b.tileIndex = 3, b.tileCount = 1;
    b.otherMode = uint64_t(1u << 20 | 2u << 12) << 32 | 1u << 14;
    b.renderParams = {1, 2, 3, 4, 5};
    w.drawCallTiles.resize(4);
    w.drawCallTiles[0].textureHash = 0x55;
    w.drawCallTiles[2].textureHash = 0x77;
    w.drawCallTiles[2].fromFramebuffer = 1;
    w.drawCallTiles[3].textureHash = 0x66;
    TileCopy copy;
    copy.id = 0x77;
    copy.sourceAddress = 0x1000;
    tileCopies.emplace(0x77, std::move(copy));
  }
  ~CallContents() override { FileDialog::installBackend(previous); }

  // Opens call k (and its tile or load at that index of the frame's lists) in the next frame.
  void reveal(uint32_t k, int32_t tile = -1) {
    debugger.selectedCall = k;
    debugger.selectedTile = tile;
    debugger.revealSelection = true;
    frames.frame();
  }
  std::string child() const {
    char name[64];
    std::snprintf(name, sizeof(name), "T/##debugger_%08X", imguitest::id(imguitest::window_id("T"), "##debugger"));
    return name;
  }
  // An item of call k's contents, under the ID path of its pair, projection and call.
  ImGuiID callItem(uint32_t k, const char* label) const {
    const ImGuiID seed = imguitest::window_id(child().c_str());
    return imguitest::id(imguitest::id(imguitest::id(imguitest::id(seed, 0), 0), int(k)), label);
  }
  // An item inside tile node l of call k.
  ImGuiID tileItem(uint32_t k, int l, const char* label) const {
    const ImGuiID seed = imguitest::window_id(child().c_str());
    const ImGuiID call = imguitest::id(imguitest::id(imguitest::id(seed, 0), 0), int(k));
    return imguitest::id(imguitest::id(imguitest::id(call, l), "##tile"), label);
  }
  bool click(ImGuiID item) { return frames.click(child().c_str(), item); }

  Folder folder;
  FakeCache cache;
  FileDialog::Backend previous{};
  Debugger debugger;
  Workload w;
  tools::DebuggerWindow window;
  VIRegisters vi{};
  std::map<uint64_t, TileCopy> tileCopies;
  DrawCallKey key;
  bool createMod = false;
  bool sawCreateMod = false;
  imguitest::Frames frames{[this] {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1200.0f, 780.0f));
    ImGui::Begin("T");
    window.draw(debugger, vi, w, tileCopies, &cache, key, createMod);
    sawCreateMod = sawCreateMod || createMod;
    ImGui::End();
  }};
};

TEST_F(CallContents, CreateDrawCallModFillsTheKeyWithTheCallsTilesAndWords) {
  reveal(0);
  key.tmemHashes[5] = 0x99;  // left from before: cleared
  ASSERT_TRUE(click(callItem(0, "Create draw call mod")));
  EXPECT_TRUE(sawCreateMod);
  frames.frame();
  EXPECT_FALSE(createMod) << "every draw clears the flag first";
  const uint64_t hashes[8] = {0x55, 0, 0x77, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(key.tmemHashes[i], hashes[i]) << i;
  EXPECT_EQ(key.combineL, 0x11111111u);
  EXPECT_EQ(key.combineH, 0x22222222u);
  EXPECT_EQ(key.otherModeL, 0x33333333u & ~(1u << 14));
  EXPECT_EQ(key.otherModeH, 0u);
  EXPECT_EQ(key.geometryMode, 0x44444444u);

  // At most eight tiles.
  DrawCall& call = w.framebufferPairs[0].projections[0].drawCalls[0];
  call.tileCount = 9;
  w.drawCallTiles.resize(9);
  for (uint32_t t = 0; t < 9; ++t) w.drawCallTiles[t].textureHash = 0x100 + t;
  EXPECT_EQ(tools::drawCallModKey(w, call).tmemHashes[7], 0x107u);
}

TEST_F(CallContents, TheReplacementPanelShowsCopiesAndReplaces) {
  tools::TextureReplacementPanel panel(&cache, "Replace directory only", "Replace outdated", "Replace error");
  bool drawn = false;
  imguitest::Frames own([&] {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1200.0f, 780.0f));
    ImGui::Begin("P");
    panel.draw(0x1a, 2);
    ImGui::End();
    drawn = true;
  });
  ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { clipboard.push_back(text); };
  ImGui::GetIO().GetClipboardTextFn = [](void*) { return clipboard.empty() ? "" : clipboard.back().c_str(); };
  const ImGuiID seed = imguitest::window_id("P");
  std::string shown = own.frame();
  EXPECT_NE(shown.find("Hash: 0x000000000000001a"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Replacement: sub/old.png"), std::string::npos);
  EXPECT_EQ(shown.find("Properties can only be edited"), std::string::npos);
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Copy hash")));
  EXPECT_NE(std::find(clipboard.begin(), clipboard.end(), "000000000000001a"), clipboard.end());

  // The combos hold the stored values and hand changes to the cache.
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Shift")));
  ASSERT_TRUE(own.click("##Combo_00", comboEntry(2, "Auto")));
  EXPECT_EQ(cache.shifts, (std::vector<std::pair<uint64_t, uint32_t>>{{0x1a, 2}}));
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Operation")));
  ASSERT_TRUE(own.click("##Combo_00", comboEntry(0, "Preload")));
  EXPECT_EQ(cache.operations, (std::vector<std::pair<uint64_t, uint32_t>>{{0x1a, 0}}));

  // Version 5: the chosen file relative to the pack, one beside it too; a cancel does nothing.
  nextPath = (folder.path / "pack" / "sub" / "new.png").wstring();
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Replace")));
  EXPECT_EQ(shownFilters, (std::vector<std::wstring>{L"Image Files|dds,png"}));
  nextPath = (folder.path / "elsewhere" / "x.dds").wstring();
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Replace")));
  nextPath.clear();
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Replace")));
  EXPECT_EQ(cache.added, (std::vector<FakeCache::Added>{{0x1a, "sub/new.png", 2}, {0x1a, "../elsewhere/x.dds", 2}}));

  // An outdated database refuses with its popup.
  cache.hashVersion = 4;
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Replace")));
  shown = own.frame();
  EXPECT_NE(shown.find("The texture database must be upgraded"), std::string::npos) << shown;
  EXPECT_EQ(cache.added.size(), 2u);
  ASSERT_TRUE(own.click("Replace outdated", imguitest::id(imguitest::window_id("Replace outdated"), "Close##replaceOutdated")));

  // An archive: its own popup, and the combos cannot be used.
  cache.singleDirectory = false;
  cache.hashVersion = 5;
  shownFilters.clear();
  ASSERT_TRUE(own.click("P", imguitest::id(seed, "Replace")));
  shown = own.frame();
  EXPECT_NE(shown.find("Textures can only be replaced when loading a texture pack as a single directory."),
            std::string::npos);
  EXPECT_TRUE(shownFilters.empty()) << "no dialog for an archive" << shown;
  own.click("Replace directory only",
            imguitest::id(imguitest::window_id("Replace directory only"), "Close##replaceDirectoryOnly"));
  shown = own.frame();
  EXPECT_NE(shown.find("Replacement: sub/old.png"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Properties can only be edited when loading a texture pack as a single directory."),
            std::string::npos)
      << shown;
  own.click("P", imguitest::id(seed, "Shift"));
  own.frame();
  EXPECT_EQ(cache.shifts.size(), 1u) << "a disabled combo changed the shift";
  EXPECT_EQ(ImGui::FindWindowByName("##Combo_00") != nullptr && ImGui::FindWindowByName("##Combo_00")->Active, false);
  EXPECT_TRUE(drawn);
}

TEST_F(CallContents, TilesReplaceWithTheirFilteringsShift) {
  cache.replacedHash = 0;
  nextPath = (folder.path / "pack" / "t.png").wstring();
  reveal(0, 0);  // point sampled
  ASSERT_TRUE(click(tileItem(0, 0, "Replace")));
  reveal(1, 3);  // bilinear
  ASSERT_TRUE(click(tileItem(1, 0, "Replace")));
  EXPECT_EQ(cache.added, (std::vector<FakeCache::Added>{{0x55, "t.png", 0}, {0x66, "t.png", 2}}));
  // A tile copy shows its copy rather than a panel.
  reveal(0, 2);
  const std::string shown = frames.frame();
  EXPECT_NE(shown.find("Tile Copy ID 119"), std::string::npos) << shown;
}

TEST_F(CallContents, DumpsWriteTheTmemBytesAndTheShaderTexts) {
  const fs::path tmem = folder.path / "tile.bin";
  std::ofstream(tmem) << "an older and longer file";
  nextPath = tmem.wstring();
  reveal(0, 0);
  ASSERT_TRUE(click(tileItem(0, 0, "Dump TMEM")));
  EXPECT_EQ(fileText(tmem), std::string("\x01\x02\x03\x00\xff", 5));
  EXPECT_EQ(shownFilters, (std::vector<std::wstring>{L"BIN Files|bin"}));

  const RasterShaderText texts = RasterShaderText::generate(ShaderDescription(RenderParams{1, 2, 3, 4, 5}));
  reveal(1);
  const fs::path pixel = folder.path / "pixel.hlsl", vertex = folder.path / "vertex.hlsl";
  nextPath = pixel.wstring();
  ASSERT_TRUE(click(callItem(1, "Dump Pixel Shader")));
  nextPath = vertex.wstring();
  ASSERT_TRUE(click(callItem(1, "Dump Vertex Shader")));
  EXPECT_EQ(fileText(pixel), texts.pixelText);
  EXPECT_EQ(fileText(vertex), texts.vertexText);
  EXPECT_EQ(shownFilters.back(), L"HLSL|hlsl");

  // A cancelled dialog and a path that cannot be opened write nothing.
  nextPath = (folder.path / "missing" / "x.hlsl").wstring();
  ASSERT_TRUE(click(callItem(1, "Dump Vertex Shader")));
  EXPECT_FALSE(fs::exists(folder.path / "missing"));

  // Nor does a FIFO chosen as the file, which is never waited on. One that is waited on is given a
  // reader after a bound, so that the failure ends.
  const fs::path fifo = folder.path / "fifo.hlsl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  nextPath = fifo.wstring();
  auto dumped = std::async(std::launch::async, [&] { return click(callItem(1, "Dump Vertex Shader")); });
  const bool at_once = dumped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  const int reader = at_once ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_TRUE(dumped.get());
  if (reader >= 0) ::close(reader);
  EXPECT_TRUE(at_once) << "the dump waited on a FIFO";
}

TEST_F(CallContents, OnlyTheLastComputedBlenderCycleShowsTheDivisor) {
  const struct {
    uint32_t call;
    bool divisor;
  } cases[] = {{0, false}, {1, true}};  // 1-cycle without FORCE_BL; 2-cycle with it
  for (const auto& c : cases) {
    reveal(c.call);
    frames.open_tree_node(child().c_str(), callItem(c.call, "Other mode low"));
    const std::string shown = frames.frame();
    ASSERT_NE(shown.find("Blender cycles used:"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" / (") != std::string::npos, c.divisor) << c.call;
  }
}

}  // namespace drawcall_contents_test
}  // namespace
