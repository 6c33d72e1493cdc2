// The display-list trace tool on fixture images, compared with the golden traces in golden/.
// Set VELK_REWRITE_GOLDEN=1 to write the golden files anew from the current output (by hand only,
// after checking the differences).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/renderer/support/dl_builder.h"

namespace {
namespace trace_test {

using dltest::Image;
using dltest::List;

// What one run of the tool left behind; status is -1 when the shell that ran it did not exit
// normally.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool as a separate process, in a temporary folder of the test's own. A test writes a
// memory image with write(), passes its path to run() and checks the captured status and texts.
class Trace : public ::testing::Test {
 protected:
  std::filesystem::path write(const Image& image, const std::string& name) {
    const std::filesystem::path path = dir / name;
    testsupport::write_file(path, std::vector<unsigned char>(image.bytes.begin(), image.bytes.end()));
    return path;
  }

  // The arguments go to the shell as they stand, so callers put quotes round each path. The
  // streams go to fixed files that the next run overwrites, so their texts are read into the
  // Result at once.
  Result run(const std::string& arguments) {
    const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string command = std::string("'") + DLTRACE_PATH + "' " + arguments + " > '" + out.string() +
                                "' 2> '" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = testsupport::read_text(out);
    result.err = testsupport::read_text(err);
    return result;
  }

  // Compares the output with the golden file, or replaces that file when VELK_REWRITE_GOLDEN is 1.
  // A non-zero status returns before the rewrite, so such a run never replaces a golden file. The
  // ASSERT macros leave only this function; the calling test goes on with its own checks.
  void expectGolden(const Result& result, const std::string& name) {
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::filesystem::path golden = std::filesystem::path(DLTRACE_GOLDEN_DIR) / (name + ".txt");
    const char* rewrite = std::getenv("VELK_REWRITE_GOLDEN");
    if (rewrite != nullptr && std::string(rewrite) == "1") {
      testsupport::write_text(golden, result.out);
      std::printf("rewrote %s\n", golden.string().c_str());
      return;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    const std::string expected = testsupport::read_text(golden);
    if (expected == result.out) return;
    std::istringstream a(expected), b(result.out);
    std::string left, right;
    for (int line = 1;; ++line) {
      const bool moreA = static_cast<bool>(std::getline(a, left));
      const bool moreB = static_cast<bool>(std::getline(b, right));
      if (!moreA && !moreB) break;
      // A text that ends early counts as a difference. Only the first one is reported, because one
      // added line would shift all that follow.
      if (!moreA || !moreB || left != right) {
        ADD_FAILURE() << name << ": first difference at line " << line << "\n  golden: " << (moreA ? left : "<end>")
                      << "\n  output: " << (moreB ? right : "<end>");
        break;
      }
    }
  }

  testsupport::TempDir dir;
};

// ---- The game's frame: set-up list, world list with one triangle, overlay list ----

constexpr uint32_t kStaticBlock = 0x3B17B0;
constexpr uint32_t kListSet = 0x1293E0 + 0x90;
constexpr uint32_t kSetupList = 0x157E80;
constexpr uint32_t kWorldList = 0x1420C0;
constexpr uint32_t kOverlayList = 0x1418C0;
constexpr uint32_t kMatrices = 0x1298C0;
constexpr uint32_t kFramebuffer = 0x000400;
constexpr uint32_t kDepthBuffer = 0x3DA800;

// The image stops 0x400 bytes after the start of the static block, at 0x3B1BB0. The depth buffer
// at 0x3DA800 lies beyond that and needs no bytes here, since the lists only name its address.
Image gameFrame() {
  Image image(kStaticBlock + 0x400);
  // The frame set-up list with the depth clear, clear colour (0, 0, 0) and fog.
  List setup(image, kSetupList);
  setup.segment(0, 0).segment(1, kStaticBlock).segment(2, kListSet);
  setup.raw(0xED000000, 0x005003C0);
  setup.raw(0xE200001C, 0);
  setup.depthImage(kDepthBuffer).pipeSync();
  setup.raw(0xE3000A01, 0x00300000);
  // The depth buffer is cleared by making it the colour image for one fill. The next line points
  // the colour image at the framebuffer, so the order of the two decides where later drawing goes.
  setup.raw(0xFF10013F, kDepthBuffer).fillColor(0xFFFCFFFC).raw(0xF64FC3BC, 0).pipeSync();
  setup.raw(0xFF10013F, kFramebuffer).fillColor(0x00010001).raw(0xF64FC3BC, 0).pipeSync();
  setup.raw(0xD9FFFFFF, 0x00010000).fogColor(0x000000FF).raw(0xDB080000, 0x64009D00);
  setup.raw(0xE3000A01, 0);
  // Segment 1 holds kStaticBlock, so this calls 0x3B17B0 + 0x80 = 0x3B1830, where the statics list
  // is written below.
  setup.call(0x01000080);
  // finishFrame and submitFrameTask.
  setup.call(kWorldList).call(kOverlayList).fullSync().end();

  // The static block's set-up list: combiner and texture off.
  List statics(image, kStaticBlock + 0x80);
  statics.combine(0xFFFFFF, 0xFFFE793C).texture(0xFFFF, 0xFFFF, 0, 0, false).end();

  // The world list: projection, model view, viewport, three vertices, one z-buffered triangle.
  image.matrix(kMatrices + 64, {1.0f / 160, 0, 0, 0, 0, 1.0f / 120, 0, 0, 0, 0, -0.001f, 0, 0, 0, 0, 1});
  image.identity(kMatrices + 128);
  // Scale and offset are 640 quarter pixels across, which fits the 1/160 projection: vertex x =
  // -100 becomes -0.625, then -0.625 * 640 + 640 = 240 quarter pixels, which is pixel 60.
  image.viewport(kMatrices + 192, 640, 480, 511, 640, 480, 511);
  image.vertex(kMatrices + 256, -100, -80, -10, 0, 0, 0xFF0000FF);
  image.vertex(kMatrices + 272, 100, -80, -10, 0, 0, 0x00FF00FF);
  image.vertex(kMatrices + 288, 0, 90, -10, 0, 0, 0x0000FFFF);
  List world(image, kWorldList);
  // Viewport and matrices come before the vertices, because the microcode transforms vertices as
  // it loads them.
  world.viewport(kMatrices + 192).projection(kMatrices + 64).modelView(kMatrices + 128);
  world.geometryMode(0xFFFFFF, 0x1 | 0x4 | 0x200000);
  world.otherModeL(3, 29, 0x00442078);
  world.vertices(kMatrices + 256, 3, 0).triangle(0, 1, 2).end();
  List overlay(image, kOverlayList);
  overlay.end();
  return image;
}

TEST_F(Trace, GameFrameWithDepthClearAndOneTriangle) {
  const auto path = write(gameFrame(), "frame.bin");
  const Result result = run("--family f3dex2 '" + path.string() + "' 157E80");
  expectGolden(result, "game_frame");
  // Two fill clears over the whole screen, the first one of the depth buffer; then the triangle.
  EXPECT_NE(result.out.find("draw 1: triangles 2"), std::string::npos) << result.out;
  // The corners are inclusive quarter pixels of a 320 x 240 screen: 319 * 4 + 3 = 1279 and 239 * 4
  // + 3 = 959.
  EXPECT_NE(result.out.find("rect (0, 0, 1279, 959)"), std::string::npos);
  EXPECT_NE(result.out.find("triangles 1 "), std::string::npos);
}

// ---- A textured F3DEX2 model ----

Image texturedModel() {
  // Segments 3, 4 and 5 point at kData, kTexture and kSub, so 0x030000C0 in the list means 0x4000
  // + 0xC0, the first vertex at kData + 192.
  constexpr uint32_t kModel = 0x2000, kSub = 0x3000, kData = 0x4000, kTexture = 0x6000;
  Image image(0x8000);
  image.matrix(kData, {1.0f / 160, 0, 0, 0, 0, 1.0f / 120, 0, 0, 0, 0, -0.001f, 0, 0, 0, 0, 1});
  image.matrix(kData + 64, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1});
  image.viewport(kData + 128, 640, 480, 511, 640, 480, 511);
  image.light(kData + 144, 200, 180, 160, 0, 0, 127);
  image.light(kData + 160, 40, 40, 40, 0, 0, 0);
  const int16_t corners[4][2] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
  for (int k = 0; k < 4; ++k) {
    // Texture coordinates have five fraction bits, so 1024 is 32 texels, and the texture scale of
    // 0x8000 (one half) brings it down to 16. Corners 1 and 2 get the large s, corners 2 and 3 the
    // large t.
    const int16_t s = static_cast<int16_t>((k == 1 || k == 2) * 1024), t = static_cast<int16_t>((k >= 2) * 1024);
    image.vertex(kData + 192 + 16 * k, corners[k][0], corners[k][1], -20, s, t, 0x7F7F7FFF);
  }
  for (uint32_t k = 0; k < 2048; ++k) image.u8(kTexture + k, static_cast<uint8_t>(k * 7));

  List model(image, kModel);
  model.segment(3, kData).segment(4, kTexture).segment(5, kSub);
  model.raw(0xFF10013F, 0x100000).depthImage(0x200000);
  model.viewport(0x03000080).projection(0x03000000).modelView(0x03000040, true);
  model.lightCount(1).light(0, 0x03000090).light(1, 0x030000A0);
  model.combine(0x127E24, 0xFFFFF9FC).raw(0xE3000A01, 0).otherModeL(3, 29, 0x00442078);
  model.geometryMode(0xFFFFFF, 0x1 | 0x4 | 0x20000 | 0x200000 | 0x400);
  model.texture(0x8000, 0x8000, 0, 0, true);
  // The load names the last texel, 32 * 32 - 1 = 1023. A row is 32 * 2 / 8 = 8 TMEM words, which
  // gives the step 2048 / 8 = 256 and the line length 8 of tile 0.
  model.textureImage(0, 2, 1, 0x04000000).tile(0, 2, 0, 0, 7).loadBlock(7, 1023, 256).pipeSync();
  model.tile(0, 2, 8, 0, 0, (5 << 14) | (5 << 4)).tileSize(0, 31 << 2, 31 << 2);
  // The called list draws with vertices 0, 2 and 3 loaded here, so the vertex buffer has to
  // survive the call.
  model.vertices(0x030000C0, 4, 0).triangle(0, 1, 2).call(0x05000000);
  model.popMatrix(1);
  model.textureRect(0, 40 << 2, 40 << 2, 72 << 2, 72 << 2, 0, 0, 1 << 10, 1 << 10);
  model.fullSync().end();
  List sub(image, kSub);
  sub.triangles(0, 2, 3, 2, 3, 0).end();
  return image;
}

TEST_F(Trace, TexturedModel) {
  const auto path = write(texturedModel(), "model.bin");
  expectGolden(run("--family f3dex2 '" + path.string() + "' 0x2000"), "textured_model");
}

// ---- The extension command and extended commands ----

Image extendedList() {
  constexpr uint32_t kList = 0x1000, kCalled = 0x1800, kFlag = 0x1F00, kData = 0x2000, kOp = 0x30;
  Image image(0x3000);
  image.viewport(kData, 640, 480, 511, 640, 480, 511);
  List list(image, kList);
  list.raw(0xFF10013F, 0x100000).raw(0xE3000A01, 0x00300000).fillColor(0x00010001);
  list.extension(0, kFlag);  // the list can see that the renderer runs it
  // From here until extension(2, 0), opcode 0x30 carries extended commands.
  list.extension(1, kOp);
  // Fill rectangle with both origins at the right edge, then a rectangle alignment.
  list.extended(kOp, 3, 0x400 | (0x400 << 12)).raw((16 << 16) | 16, (80 << 16) | 60);
  // The raw words after an extended command are its operands, not commands of their own; the tool
  // prints them indented under the command that took them.
  list.extended(kOp, 6, 0x800 | (0x800 << 12)).raw(0xFFFC0004, 0x0004FFFC);
  list.extended(kOp, 21, 0).extended(kOp, 4, 0x200).raw(0, kData).extended(kOp, 22, 0);
  list.extended(kOp, 31, 0).envColor(0x10203040).extended(kOp, 32, 0);
  list.extended(kOp, 9, 30).extended(kOp, 14, 1).extended(kOp, 15, 2).extended(kOp, 43, 0x800);
  list.raw(0xE3000A01, 0);
  list.extended(kOp, 2, 1 | (0x200 << 3) | (0x600 << 15) | (1u << 27)).raw((8 << 16) | 8, (40 << 16) | 24);
  list.raw(0, (1 << 10 << 16) | (1 << 10));
  list.extended(kOp, 47, 0);  // unknown: one command
  list.extension(3, kCalled);
  list.extension(2, 0);
  list.extended(kOp, 9, 60);  // extended commands off: the microcode's own command 0x30 (none)
  list.fullSync().end();
  List called(image, kCalled);
  called.fillColor(0xF801F801).raw(0xE3000A01, 0x00300000).fillRect(0, 0, 20 << 2, 20 << 2).end();
  return image;
}

TEST_F(Trace, ExtensionAndExtendedCommands) {
  const auto path = write(extendedList(), "extended.bin");
  const Result result = run("--family f3dex2 '" + path.string() + "' 1000");
  expectGolden(result, "extended_commands");
  EXPECT_NE(result.out.find("runExtendedCommand:extendedTexRect"), std::string::npos);
  EXPECT_NE(result.out.find("runExtendedCommand:ignored"), std::string::npos);
}

// ---- A raw RDP list ----

Image rdpList(uint32_t& end) {
  Image image(0x4000);
  List list(image, 0x1000);
  list.colorImage(0, 2, 320, 0x100000).depthImage(0x200000).scissor(0, 0, 320 << 2, 240 << 2);
  list.rdpOtherMode(0x00300000, 0).fillColor(0x00010001).fillRect(0, 0, 319 << 2, 239 << 2).pipeSync();
  list.rdpOtherMode(0x00000000, 0x00442078).combine(0x127E24, 0xFFFFF9FC);
  // The 256 texels of two bytes are the 512 bytes written at 0x2000 below. A row of 16 texels is 4
  // TMEM words, hence the step 2048 / 4 = 512 and the line length 4 of tile 0.
  list.textureImage(0, 2, 1, 0x2000).tile(0, 2, 0, 0, 7).loadBlock(7, 255, 512).pipeSync();
  list.tile(0, 2, 4, 0, 0).tileSize(0, 15 << 2, 15 << 2);
  // Copy mode writes four pixels a cycle, so the horizontal step is 4 << 10 for one texel a pixel,
  // while the vertical step stays 1 << 10.
  list.rdpOtherMode(0x00200000, 0).rawTextureRect(0, 20 << 2, 20 << 2, 36 << 2, 36 << 2, 0, 0, 4 << 10, 1 << 10);
  list.pipeSync().rdpOtherMode(0x00000000, 0x00442078);
  // Shaded, z-buffered triangle (opcode 0x0D): top (10, 10), right (100, 10), bottom (10, 100).
  const uint32_t yTop = 10 << 2, yBottom = 100 << 2;
  // The middle y equals the top y, because the upper edge is horizontal: edge M covers no lines
  // and edge L starts at once. L runs from (100, 10) to (10, 100), a slope of -90 / 90 = -1 in
  // 16.16 fixed point, and H stands still at x = 10.
  list.raw(0x0D000000 | yBottom, (yTop << 16) | yTop);
  list.raw(100u << 16, static_cast<uint32_t>(-(1 << 16)));  // XL, DxLDy
  list.raw(10u << 16, 0);                                   // XH, DxHDy
  list.raw(100u << 16, 0);                                  // XM, DxMDy
  // The opcode fixes the length: 4 commands of edges, 8 of shade and 2 of depth, 14 in all. With
  // fewer, the full sync after them would be read as part of the triangle.
  list.raw(0x00FF0000, 0x000000FF).raw(0, 0).raw(0, 0).raw(0, 0);  // shade: red, no gradients
  list.raw(0, 0).raw(0, 0).raw(0, 0).raw(0, 0);
  list.raw(0x10000000, 0).raw(0, 0);  // depth
  list.fullSync();
  // The address just after the last command, which the tool takes as the exclusive END of the
  // list.
  end = list.cursor();
  for (uint32_t k = 0; k < 512; ++k) image.u8(0x2000 + k, static_cast<uint8_t>(k));
  return image;
}

TEST_F(Trace, RawRDPList) {
  uint32_t end = 0;
  Image image = rdpList(end);
  const auto path = write(image, "rdp.bin");
  char endText[16];
  std::snprintf(endText, sizeof endText, "%X", end);
  expectGolden(run(std::string("--rdp ") + endText + " '" + path.string() + "' 1000"), "rdp_list");
}

// ---- An S2DEX2 list: backgrounds, an object texture, the render mode ----

// A 40-byte background record (console byte order); sizes in texels, positions in pixels.
void background(Image& image, uint32_t a, uint32_t imageAddress, uint16_t width, uint16_t height, int16_t frameX,
                int16_t frameY, uint16_t scaleW, uint16_t scaleH) {
  // Sizes and positions are stored in quarters: a width of 32 becomes 128 and a frame x of 20
  // becomes 80. Picture and frame get the same size.
  image.u16(a + 0, 0), image.u16(a + 2, static_cast<uint16_t>(width << 2));
  image.u16(a + 4, static_cast<uint16_t>(frameX << 2)), image.u16(a + 6, static_cast<uint16_t>(width << 2));
  image.u16(a + 8, 0), image.u16(a + 10, static_cast<uint16_t>(height << 2));
  image.u16(a + 12, static_cast<uint16_t>(frameY << 2)), image.u16(a + 14, static_cast<uint16_t>(height << 2));
  image.u32(a + 16, imageAddress);
  image.u16(a + 20, 0), image.u8(a + 22, 0), image.u8(a + 23, 2);  // 16-bit RGBA
  image.u16(a + 24, 0), image.u16(a + 26, 0);
  image.u16(a + 28, scaleW), image.u16(a + 30, scaleH);
  image.u32(a + 32, 0);
}

Image s2dex2List() {
  constexpr uint32_t kList = 0x1000, kCopy = 0x1800, kScaled = 0x1840, kObject = 0x1880, kPicture = 0x2000,
                     kTexture = 0x2800;
  Image image(0x3000);
  for (uint32_t k = 0; k < 32 * 16 * 2; ++k) image.u8(kPicture + k, static_cast<uint8_t>(k * 5));
  for (uint32_t k = 0; k < 512; ++k) image.u8(kTexture + k, static_cast<uint8_t>(k * 3));
  // Copy form: 32 x 16 texels, 8 lines a load (scaleH = lines x 4): two strips.
  background(image, kCopy, 0x01000000 | kPicture, 32, 16, 20, 10, 1024, 32);
  // One-cycle form at scale 1, bilinear: lines of 9 TMEM words (a row and one more), 55 lines a load.
  background(image, kScaled, 0x01000000 | kPicture, 32, 16, 100, 50, 1024, 1024);
  // A 16 x 16 16-bit texture loaded as a tile into TMEM word 0 (lines of 4 words: 16 in the type's
  // third byte), status word 1 (sid 4), flag 1.
  image.u32(kObject + 0, 0x00101034), image.u32(kObject + 4, 0x01000000 | kTexture);
  image.u16(kObject + 8, 0), image.u16(kObject + 10, 15), image.u16(kObject + 12, 15 << 2);
  // Flag and mask are both 1. The microcode skips the load when the status word under the mask
  // already equals the flag, so the first load command sets the word and the second finds it set.
  image.u16(kObject + 14, 4), image.u32(kObject + 16, 1), image.u32(kObject + 20, 1);

  List list(image, kList);
  // Segment 1 has base 0, so addresses of the form 0x01000000 | offset mean that offset in the
  // image.
  list.segment(1, 0).colorImage(0, 2, 320, 0x100000).scissor(0, 0, 320 << 2, 240 << 2);
  list.raw(0x0B000000, 0x8);  // object render mode: bilinear
  list.raw(0x05000017, 0x01000000 | kObject);
  list.raw(0x05000017, 0x01000000 | kObject);  // already in TMEM: no second load
  // Each background needs its own cycle type: copy mode for the copy form, one-cycle mode with a
  // combiner for the scaled form after it.
  list.rdpOtherMode(0x00200000, 0).raw(0x0A000000, 0x01000000 | kCopy);
  list.rdpOtherMode(0x00002000, 0x00442078).combine(0x127E24, 0xFFFFF9FC);
  list.raw(0x09000000, 0x01000000 | kScaled);
  list.fullSync().end();
  return image;
}

TEST_F(Trace, S2DEX2BackgroundsAndObjectTexture) {
  const auto path = write(s2dex2List(), "s2dex2.bin");
  const Result result = run("--family s2dex2 '" + path.string() + "' 1000");
  expectGolden(result, "s2dex2_list");
  EXPECT_NE(result.out.find("handleBgRectCopy"), std::string::npos);
  EXPECT_NE(result.out.find("handleBgRect1Cycle"), std::string::npos);
  EXPECT_NE(result.out.find("handleObjLoadTexture"), std::string::npos);
  EXPECT_NE(result.out.find("handleObjRenderMode"), std::string::npos);
  EXPECT_NE(result.out.find("groups 2"), std::string::npos) << result.out;
}

// ---- Robustness ----

TEST_F(Trace, SeededRandomImagesRunToCompletion) {
  // The fixed seed gives the same images on each run, so a failure can be repeated.
  std::mt19937 random(20261215);
  const char* families[] = {"f3d", "f3d3", "f3d4", "f3d5", "f3dex", "f3dex2", "f3dzex2", "l3dex2", "s2dex", "s2dex2"};
  // One round for each entry of families; the two counts have to stay equal.
  for (int round = 0; round < 10; ++round) {
    Image image(0x10000);
    for (uint32_t a = 0; a < image.bytes.size(); a += 4) image.u32(a, random());
    const auto path = write(image, "random.bin");
    const std::string family = families[round];
    SCOPED_TRACE(family);
    // Random words can form a loop, so the limit ends such a walk; that still counts as success,
    // with status 0 and a printed workload.
    const Result result = run("--family " + family + " --limit 20000 '" + path.string() + "' 0");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("workload"), std::string::npos);
    // The raw run needs no limit of its own: from 0 to 0xFFF8 there are at most 8191 commands.
    const Result raw = run("--rdp FFF8 '" + path.string() + "' 0");
    EXPECT_EQ(raw.status, 0) << raw.err;
  }
  // A list that branches to itself stops at the command limit.
  Image loop(0x100);
  List(loop, 0).branch(0);
  const Result result = run("--limit 50 '" + write(loop, "loop.bin").string() + "' 0");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("stopped after 50 commands"), std::string::npos);
}

TEST_F(Trace, ErrorsGiveOneLineAndStatus2) {
  Image image(0x100);
  List(image, 0).end();
  const std::string path = "'" + write(image, "small.bin").string() + "'";
  struct Case {
    std::string arguments;
    std::string message;
  };
  // Several cases sit just past a limit: 16 follows the last segment 15, and START 100 is the end
  // of the 0x100-byte image. Base 0x1FFFFF80 plus 0x100 bytes ends at 0x20000080, beyond 512 MiB.
  // With END 10 and START 20 the list would end before it begins.
  const Case cases[] = {
      {"", "expected IMAGE and START"},
      {path, "expected IMAGE and START"},
      {"--family f3dx " + path + " 0", "unknown family"},
      {"--flags zz " + path + " 0", "not a hexadecimal number"},
      {"--segment 16=100 " + path + " 0", "--segment"},
      {"--frobnicate " + path + " 0", "unknown option"},
      {"--family f3dex2 --ucode 0 0 " + path + " 0", "exclude each other"},
      {"'" + (dir / "missing.bin").string() + "' 0", "cannot read"},
      {path + " 100", "outside the image"},
      {"--base 200 " + path + " 100", "outside the image"},
      {"--base 1FFFFF80 " + path + " 1FFFFF80", "does not fit"},
      {"--rdp 10 " + path + " 20", "END"},
      {path + " 4", "multiples of 8"},
      {"--ucode 0 80 " + path + " 0", "not one this renderer executes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = run(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("dltrace: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // These errors are found before the first command runs, so nothing reaches standard output.
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace trace_test
}  // namespace
