// The tools' colour and depth conversions, and the file dialogs over this program's back end and
// an injected one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "renderer/display/tool_services.h"

namespace {
namespace helpers_test {

using namespace Vexel;

// The low two bits of z take no part, as 0xFFFF and 0xFFFC both give 1. The top three bits are an
// exponent that picks a base and a shift, and the eleven bits between are the mantissa.
TEST(ToolsHelpers, DepthValuesDecodeToTheirEighteenBitFraction) {
  struct Case {
    uint16_t z;
    float depth;
  };
  // For 0x2004 the exponent is 1 and the mantissa 1: the base 0x20000 plus 1 shifted by 5 gives
  // 0x20020, over 262143. For 0xFFFC it is 0x3F800 + 0x7FF = 0x3FFFF, exactly 262143.
  const Case cases[] = {
      {0xFFFF, 1.0f},
      {0xFFFC, 1.0f},
      {0x0000, 0.0f},
      {0xC000, float(0x3F000) / 262143.0f},  // exponent 6 and 7 both shift the mantissa by 0
      {0xE000, float(0x3F800) / 262143.0f},
      {0x2004, float(0x20000 + (1 << 5)) / 262143.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeZValue(c.z), c.depth) << std::hex << c.z;
}

TEST(ToolsHelpers, ConsoleColoursDecodeToFloatChannels) {
  struct Case {
    bool rgba16;
    uint32_t color;
    float rgba[4];
  };
  // A 5-bit channel widens to a byte before the division: 1 becomes 8, yet 31 has to become 255,
  // which a bare shift by 3 (248) would miss. The 32-bit form holds red in the top byte and alpha
  // in the lowest.
  const Case cases[] = {
      {true, 0xFFFF, {1, 1, 1, 1}},
      {true, 0xF801, {1, 0, 0, 1}},
      {true, 0x0001, {0, 0, 0, 1}},
      {true, 0x0842, {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 0}},  // each 5-bit channel 1
      {false, 0x000000FF, {0, 0, 0, 1}},
      {false, 0x80FF4000, {128 / 255.0f, 1, 64 / 255.0f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.color);
    float rgba[4];
    if (c.rgba16) {
      rgba16ToFloat4(uint16_t(c.color), rgba);
    } else {
      rgba32ToFloat4(c.color, rgba);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rgba[i], c.rgba[i]) << i;
  }
}

TEST(ToolsHelpers, FloatChannelsRoundToTheNearestByteWithHalvesDown) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rgba[4];
    uint32_t color;
  };
  // 0.5 * 255 = 127.5 goes down to 0x7F, while 127.51 goes up to 0x80; 0.25 gives 63.75, so 0x40.
  // Values beyond the range clamp to 0 or 0xFF, and NaN becomes 0xFF.
  const Case cases[] = {
      {{1, 0, 1, 0.5f}, 0xFF00FF7F},
      {{0.25f, 0.75f, 0.25f, 0.5f}, 0x40BF407F},
      {{0.25f, 0.25f, 0.25f, 0.5f}, 0x4040407F},
      {{127.51f / 255.0f, 0.5f, 2.0f, -1.0f}, 0x807FFF00},
      {{nan, 0, 0, nan}, 0xFF0000FF},
  };
  for (const Case& c : cases) EXPECT_EQ(float4ToRGBA32(c.rgba), c.color) << std::hex << c.color;
  // Every byte survives the way through floats.
  for (uint32_t v = 0; v < 256; ++v) {
    float rgba[4];
    // The product repeats the byte v in all four channels, so each channel is tried with each
    // value.
    rgba32ToFloat4(v * 0x01010101u, rgba);
    ASSERT_EQ(float4ToRGBA32(rgba), v * 0x01010101u) << v;
  }
}

TEST(ToolsHelpers, DialogsOfThisProgramAnswerNothing) {
  const FileFilterList filters = {FileFilter("VXZ Files", "vxz"), FileFilter("Image Files", "dds,png")};
  EXPECT_EQ(FileDialog::getDirectoryPath(), L"");
  EXPECT_EQ(FileDialog::getOpenFilename(filters), L"");
  EXPECT_EQ(FileDialog::getSaveFilename(filters), L"");
  EXPECT_EQ(FileDialog::getSaveFilename({}), L"");
  EXPECT_FALSE(FileDialog::isOpen());

  // The name is compared as a bare pointer, so it has to point into the filter's own text; the
  // filter list must therefore outlive the native one.
  const std::vector<FileDialog::NativeFilter> native = FileDialog::toNativeFilters(filters);
  ASSERT_EQ(native.size(), 2u);
  EXPECT_EQ(native[1].name, filters[1].description.c_str());
  EXPECT_EQ(std::wstring(native[1].spec), L"dds,png");
}

// A back end that answers with a path of its own and notes what it was asked.
struct ScriptedBackend {
  // Returned by all three pickers; 1 means that a path was chosen.
  static inline int32_t answer = 1;
  static inline std::vector<std::wstring> requests;  // "folder", "open", "save" with filter labels
  static inline std::vector<uint32_t> filterCounts;
  static inline bool openDuringCall = false;
  static inline int32_t released = 0;
  static inline wchar_t* kept = nullptr;  // the last path given and not released

  // Allocates the path the caller receives, which goes back through release(). The open state is
  // sampled here because this runs inside the dialog call.
  static void give(wchar_t** path, const std::wstring& text) {
    openDuringCall = FileDialog::isOpen();
    kept = new wchar_t[text.size() + 1];
    text.copy(kept, text.size());
    // wstring::copy writes no terminator, hence the extra element.
    kept[text.size()] = 0;
    *path = kept;
  }
  // A null filter list is fine with a count of 0, as folder() passes it.
  static void note(const std::wstring& request, const FileDialog::NativeFilter* filters, uint32_t count) {
    std::wstring text = request;
    for (uint32_t i = 0; i < count; ++i) text += L" " + std::wstring(filters[i].name);
    requests.push_back(text);
    filterCounts.push_back(count);
  }
  static int32_t folder(wchar_t** path, const wchar_t*) {
    note(L"folder", nullptr, 0);
    give(path, L"/data/dumps");
    return answer;
  }
  static int32_t open(wchar_t** path, const FileDialog::NativeFilter* filters, uint32_t count, const wchar_t*) {
    note(L"open", filters, count);
    give(path, L"/data/pack.vxz");
    return answer;
  }
  static int32_t save(wchar_t** path, const FileDialog::NativeFilter* filters, uint32_t count, const wchar_t*,
                      const wchar_t*) {
    note(L"save", filters, count);
    give(path, L"/data/memory.bin");
    return answer;
  }
  static void release(wchar_t* path) {
    ++released;
    // Compared before the delete, while the pointer is still valid.
    if (path == kept) kept = nullptr;
    delete[] path;
  }
};

TEST(ToolsHelpers, AnInstalledBackEndChoosesThePathWhileTheDialogCountsAsOpen) {
  // The back end is shared by the whole process, so the previous one is kept and put back at the
  // end for the other tests.
  const FileDialog::Backend previous = FileDialog::installBackend(
      {ScriptedBackend::folder, ScriptedBackend::open, ScriptedBackend::save, ScriptedBackend::release});
  const FileFilterList filters = {FileFilter("BIN Files", "bin")};
  EXPECT_EQ(FileDialog::getDirectoryPath(), L"/data/dumps");
  EXPECT_TRUE(ScriptedBackend::openDuringCall);
  EXPECT_FALSE(FileDialog::isOpen());
  EXPECT_EQ(FileDialog::getOpenFilename({}), L"/data/pack.vxz");
  EXPECT_EQ(FileDialog::getSaveFilename(filters), L"/data/memory.bin");
  EXPECT_EQ(ScriptedBackend::requests, (std::vector<std::wstring>{L"folder", L"open", L"save BIN Files"}));
  EXPECT_EQ(ScriptedBackend::filterCounts, (std::vector<uint32_t>{0, 0, 1}));
  // One release for each of the three paths taken.
  EXPECT_EQ(ScriptedBackend::released, 3);

  // Any answer but 1 chooses nothing, whatever path the back end left.
  for (int32_t answer : {0, 2, -1}) {
    ScriptedBackend::answer = answer;
    EXPECT_EQ(FileDialog::getOpenFilename(filters), L"") << answer;
    EXPECT_NE(ScriptedBackend::kept, nullptr);  // not taken: still the back end's
    // The dialog did not release this path, so the test frees it directly, which leaves the
    // released count at 3.
    delete[] ScriptedBackend::kept;
    ScriptedBackend::kept = nullptr;
  }
  EXPECT_EQ(ScriptedBackend::released, 3);
  EXPECT_FALSE(FileDialog::isOpen());

  // Installing returns the back end being replaced, here the scripted one.
  const FileDialog::Backend ours = FileDialog::installBackend(previous);
  EXPECT_EQ(ours.pickFolder, &ScriptedBackend::folder);
  EXPECT_EQ(FileDialog::getDirectoryPath(), L"");
}

}  // namespace helpers_test
}  // namespace
