// The tools' texture manager over a State with console memory and TMEM the tests fill, the rig's
// recording texture cache and a temporary dump directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "renderer/display/tmem_hasher.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"
#include "renderer/tools/texture_manager.h"
#include "tests/renderer/support/renderer_rig.h"
#include "tests/support/temp_dir.h"

namespace {
namespace texture_manager_test {

using namespace Vexel;
using testsupport::TempDir;

// Checks which textures the manager queues for upload and which files it writes about them. A test
// uploads a tile or range of TMEM and gets back a hash, which identifies both the recorded upload
// and the dumped files. For a dump, the load records must be in the RDP's table and the directory
// set before the upload, since the files are written during that call. The manager remembers
// queued and dumped hashes separately, so a texture already queued can still be dumped.
constexpr uint32_t kMemorySize = 0x10000;
constexpr uint32_t kImage = 0x2000;

// Corners are given in quarter texels, so an lrs of 124 is texel 31 and the tile is 32 texels
// wide. A block load is the exception: its lrs counts whole texels, so 1023 stands for 1,024.
// Fields without a parameter are 0.
TileDescriptor tileOf(uint8_t siz, uint16_t line, uint16_t tmem, uint16_t uls, uint16_t ult, uint16_t lrs,
                      uint16_t lrt, uint8_t palette = 0) {
  TileDescriptor tile{};
  tile.siz = siz;
  tile.line = line;
  tile.tmem = tmem;
  tile.palette = palette;
  tile.uls = uls;
  tile.ult = ult;
  tile.lrs = lrs;
  tile.lrt = lrt;
  return tile;
}

// Type 0 is a tile load, 1 a block load and 2 a palette load, which the dump names "Tile", "Block"
// and "TLUT". The image's format is left at 0.
LoadOperation loadOf(uint32_t type, const TileDescriptor& tile, uint32_t address, uint8_t size, uint16_t width) {
  LoadOperation load{};
  load.type = type;
  load.tile = tile;
  load.textureImage = {address, 0, size, width};
  return load;
}

// The directory and the texture cache are new for each test, so no hash is known at its start.
class TextureManagerTest : public testing::Test {
 protected:
  TextureManagerTest() : memory(kMemorySize), state(memory.data(), &mi, [] {}, memory.size()) {
    // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern, so byte 0 is
    // 0 and byte 256 is 1, and a dump taken from a wrong offset that is a multiple of 256 does not
    // pass.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 7 + i / 251);
    for (size_t i = 0; i < 4096; ++i) state.rdp->tmem[i] = uint8_t(i * 13 + 5);
  }

  // Begins a new dump run. Forgetting the dumped hashes is what lets a texture from an earlier run
  // be written again; changing the directory alone would not do it.
  void startDumping(const std::filesystem::path& directory) {
    state.textureDumpDirectory = directory.wstring();
    manager.clearDumpedHashes();
  }
  // Pads the hash to 16 hexadecimal digits, so 0x1234 gives "0000000000001234.v5". The 19
  // characters and the terminator fit the buffer.
  static std::string baseName(uint64_t hash) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.v5", static_cast<unsigned long long>(hash));
    return name;
  }
  // The suffixes of the files dumped for the hash into the directory.
  static std::set<std::string> dumped(const std::filesystem::path& directory, uint64_t hash) {
    std::set<std::string> suffixes;
    const std::string base = baseName(hash);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      // Keeps only what follows the base name; files of other hashes in the directory are passed
      // over.
      if (name.compare(0, base.size(), base) == 0) suffixes.insert(name.substr(base.size()));
    }
    return suffixes;
  }
  // Reads from the test's main directory, not from one of the subdirectories that some runs dump
  // into.
  nlohmann::json json(uint64_t hash, const std::string& suffix) const {
    return nlohmann::json::parse(testsupport::read_text(dir / (baseName(hash) + suffix)));
  }
  std::vector<unsigned char> fileBytes(uint64_t hash, const std::string& suffix) const {
    return testsupport::read_file(dir / (baseName(hash) + suffix));
  }
  // The range must lie within the memory; nothing checks it here.
  std::vector<unsigned char> memoryBytes(uint64_t start, uint64_t count) const {
    return std::vector<unsigned char>(memory.begin() + start, memory.begin() + start + count);
  }
  // Computes the expected hash directly from TMEM, independently of the manager.
  uint64_t tileHash(const TileDescriptor& tile, uint16_t width, uint16_t height, uint32_t tlut) const {
    return TMEMHasher::hash(state.rdp->tmem.data(), tile, width, height, tlut, 5);
  }

  // Must stay declared before the state, as must mi: members are built in this order, and the
  // state's constructor takes pointers to both.
  std::vector<uint8_t> memory;
  uint32_t mi = 0;
  State state;
  rendertest::RecordingTextureCache cache;
  tools::TextureManager manager;
  TempDir dir;
};

TEST_F(TextureManagerTest, EachTextureIsQueuedOnceUntilTheCacheEvictsIt) {
  manager.requestTexture(&cache, 7, 16, 8, 0x1234);
  manager.requestTexture(&cache, 8, 16, 8, 0x1234);
  // The second request differs only in its frame, 8 instead of 7. It is dropped, so the recorded
  // creation frame stays 7.
  ASSERT_EQ(cache.uploads.size(), 1u);
  EXPECT_EQ(cache.uploads[0].hash, 0x1234u);
  EXPECT_EQ(cache.uploads[0].creationFrame, 7u);
  // A request by hash carries no texel data, only the hash and the size.
  EXPECT_TRUE(cache.uploads[0].bytes.empty());
  EXPECT_EQ(cache.uploads[0].width, 16u);
  EXPECT_EQ(cache.uploads[0].height, 8u);
  EXPECT_FALSE(cache.uploads[0].decodeTMEM);
  // 0x9999 was never requested; removing it has to be harmless. Removing 0x1234 makes the next
  // request queue it again.
  manager.removeTextures({0x1234, 0x9999});
  manager.requestTexture(&cache, 9, 16, 8, 0x1234);
  ASSERT_EQ(cache.uploads.size(), 2u);
  EXPECT_EQ(cache.uploads[1].creationFrame, 9u);

  // A tile of TMEM: hashed by the tile, the whole TMEM queued for decoding with its tile.
  const TileDescriptor tile = tileOf(2, 8, 0, 0, 0, 124, 124);
  const uint64_t hash = manager.uploadTMEMTile(state, tile, &cache, 10, 32, 32, 0x8000);
  EXPECT_EQ(hash, tileHash(tile, 32, 32, 0x8000));
  // A repeated upload still returns the hash, although nothing new is queued.
  EXPECT_EQ(manager.uploadTMEMTile(state, tile, &cache, 11, 32, 32, 0x8000), hash);
  ASSERT_EQ(cache.uploads.size(), 3u);
  const rendertest::RecordingTextureCache::Upload& upload = cache.uploads[2];
  EXPECT_EQ(upload.hash, hash);
  EXPECT_EQ(upload.bytes, std::vector<uint8_t>(state.rdp->tmem.begin(), state.rdp->tmem.end()));
  EXPECT_EQ(upload.tlut, 0x8000);
  EXPECT_EQ(upload.tile.line, 8);
  EXPECT_TRUE(upload.decodeTMEM);

  // A range of TMEM: hashed by its bytes, queued without palette mode or tile.
  const uint64_t range = manager.uploadTMEMRange(state, tile, &cache, 12, 0x800, 256, 16, 1, 0x8000);
  EXPECT_EQ(range, hashTMEMRange(state.rdp->tmem.data(), 0x800, 256));
  manager.uploadTMEMRange(state, tile, &cache, 13, 0x800, 256, 16, 1, 0x8000);
  ASSERT_EQ(cache.uploads.size(), 4u);
  EXPECT_EQ(cache.uploads[3].bytes.size(), 4096u);
  EXPECT_EQ(cache.uploads[3].tlut, 0);
  EXPECT_EQ(cache.uploads[3].tile.line, 0);
  EXPECT_FALSE(cache.uploads[3].decodeTMEM);
  // Nothing is dumped without a dump directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(TextureManagerTest, EveryTextureIsDumpedOncePerDumpRun) {
  const TileDescriptor tile = tileOf(2, 8, 0, 0, 0, 124, 124);
  // Uploaded before a dump directory is set. This must not count as dumped, or the run started
  // next would skip the texture.
  const uint64_t hash = manager.uploadTMEMTile(state, tile, &cache, 1, 32, 32, 0);
  startDumping(dir.path());
  // Known to the cache: not queued again, but dumped.
  manager.uploadTMEMTile(state, tile, &cache, 2, 32, 32, 0);
  EXPECT_EQ(cache.uploads.size(), 1u);
  EXPECT_EQ(dumped(dir.path(), hash), (std::set<std::string>{".tmem", ".rice.rdram", ".rice.json", ".tile.json"}));
  // With the files gone, any repeated dump in the same run would show up as a new file.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
  manager.uploadTMEMTile(state, tile, &cache, 3, 32, 32, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A second run dumps it again, into its own directory.
  const std::filesystem::path second = dir / "second";
  std::filesystem::create_directory(second);
  startDumping(second);
  manager.uploadTMEMTile(state, tile, &cache, 4, 32, 32, 0);
  EXPECT_EQ(dumped(second, hash).size(), 4u);

  // A FIFO at a dump's name is never waited on: the other files are written. One that is waited
  // on is given a reader after a bound, so that the failure ends.
  const std::filesystem::path third = dir / "third";
  std::filesystem::create_directory(third);
  // Opening a FIFO for writing normally blocks until someone opens it for reading, so a plain open
  // here would hang the caller.
  ASSERT_EQ(::mkfifo((third / (baseName(hash) + ".tmem")).c_str(), 0600), 0);
  startDumping(third);
  // Runs on its own thread, so that the test can stop waiting after five seconds. The thread uses
  // the manager and the cache, and the test leaves both alone until dumping.wait() has returned.
  auto dumping = std::async(std::launch::async, [&] { manager.uploadTMEMTile(state, tile, &cache, 5, 32, 32, 0); });
  const bool at_once = dumping.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A non-blocking open for reading returns at once and releases a writer stuck on the FIFO.
  // Without it, the wait below would never end after a failure.
  const int reader = at_once ? -1 : ::open((third / (baseName(hash) + ".tmem")).c_str(), O_RDONLY | O_NONBLOCK);
  dumping.wait();
  if (reader >= 0) ::close(reader);
  EXPECT_TRUE(at_once) << "the dump waited on a FIFO";
  // The ".tmem" entry is the FIFO itself, which the dump neither replaces nor removes; the next
  // check confirms its type.
  EXPECT_EQ(dumped(third, hash), (std::set<std::string>{".tmem", ".rice.rdram", ".rice.json", ".tile.json"}));
  EXPECT_TRUE(std::filesystem::is_fifo(third / (baseName(hash) + ".tmem")));

  // A directory that is not there is not made: the files are left out.
  startDumping(dir / "missing");
  manager.uploadTMEMTile(state, tile, &cache, 5, 32, 32, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Tries the values on both sides of each limit: 0 and 4097 are refused, 1 and 4096 accepted. One
// bad side is enough to stop the dump, but the upload still returns its hash.
TEST_F(TextureManagerTest, ARangeIsDumpedOnlyWithBothSidesFromOneTo4096) {
  struct Case {
    uint16_t width, height;
    bool dumps;
  };
  const Case cases[] = {{0, 32, false}, {32, 0, false}, {4097, 32, false}, {32, 4097, false},
                        {1, 1, true},   {4096, 4096, true}};
  uint16_t offset = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    startDumping(dir.path());
    // Each case its own range, so its own hash.
    const uint64_t hash = manager.uploadTMEMRange(state, TileDescriptor{}, &cache, 1, offset, 64, c.width, c.height, 0);
    offset += 64;
    EXPECT_EQ(dumped(dir.path(), hash).count(".tmem"), c.dumps ? 1u : 0u);
  }
}

// One texture's dump: its load (and palette load) records placed in the RDP's table, the dumped
// tile and sizes, and the console-memory ranges the dump must hold.
struct DumpCase {
  const char* name;
  // The TMEM word under which the load is recorded. The dump finds it through the tile's tmem, so
  // the two must agree.
  uint32_t loadWord;
  LoadOperation load;
  // Left empty when the case places no palette record in the table.
  std::optional<uint32_t> paletteWord;
  LoadOperation palette;
  // The tile being drawn, which may differ from the tile of the load that filled TMEM.
  TileDescriptor tile;
  uint16_t width, height;
  uint32_t tlut;
  std::optional<std::pair<uint64_t, uint64_t>> rdram;         // start and length; none: no file
  bool loadJson;                                              // ".rice.json" written
  std::optional<std::pair<uint64_t, uint64_t>> paletteRdram;  // likewise for the palette
  const char* type;                                           // "type" of ".rice.json"
  const char* tlutName;
};

TEST_F(TextureManagerTest, ADumpHoldsTheBytesOfTheLoadAndPaletteThatFilledTheTexture) {
  // 32 texels of 16 bits make a row of 64 bytes, or eight TMEM words, and 32 rows make the 2048
  // bytes expected for this load.
  const TileDescriptor loaded = tileOf(2, 8, 0, 0, 0, 124, 124);
  const LoadOperation tileLoad = loadOf(0, loaded, kImage, 2, 32);
  const TileDescriptor block = tileOf(2, 0, 0, 0, 0, 1023, 0x100);
  const LoadOperation blockLoad = loadOf(1, block, kImage, 2, 1);
  // 256 palette entries, and the 16 of a 4-bit texture's palette.
  const LoadOperation tlut = loadOf(2, tileOf(2, 0, 256, 0, 0, 255 << 2, 0), kImage + 0x800, 2, 1);
  // Palette 3 of a 4-bit texture starts three times 16 entries after word 256, at word 304.
  const LoadOperation tlut16 = loadOf(2, tileOf(2, 0, 304, 0, 0, 15 << 2, 0), kImage + 0x900, 2, 1);
  const LoadOperation emptyLoad = loadOf(2, tileOf(2, 0, 0, 0, 0, 0, 0), kImage, 2, 1);
  const LoadOperation none{};
  // Inverted rectangles, and an image 16 bytes before the end of console memory.
  const LoadOperation invertedLoad = loadOf(0, tileOf(2, 8, 0, 0, 8 << 2, 124, 4 << 2), kImage, 2, 32);
  // Recorded at word 384 for the case with palette number 200: 200 % 16 = 8 and 256 + 8 * 16 =
  // 384. Its last row lies above its first, so there are no palette bytes to write.
  const LoadOperation invertedPalette = loadOf(2, tileOf(2, 0, 384, 0, 8 << 2, 15 << 2, 0), kImage, 2, 64);
  const LoadOperation atTheEnd = loadOf(0, tileOf(2, 8, 0, 0, 0, 124, 124), kMemorySize - 16, 2, 32);
  const LoadOperation pastTheEnd = loadOf(0, tileOf(2, 8, 0, 0, 0, 124, 124), kMemorySize + 64, 2, 32);
  const auto range = [](uint64_t start, uint64_t length) { return std::make_optional(std::pair{start, length}); };
  const std::nullopt_t no = std::nullopt;

  // The second case starts two rows of 64 bytes and four texels of 2 bytes into the image and
  // covers 30 rows. For a block, 16 rows of 32 words are 4096 bytes, more than the 2048 loaded,
  // and the larger size is dumped. Palettes take 8 bytes an entry: 2048 for 256, 128 for 16. A
  // tmem of 0xFFFF wraps to word 511. The two cases of height 0 write neither load file; an image
  // past memory loses only its bytes.
  const DumpCase cases[] = {
      {"tile load of 32 x 32 texels", 0, tileLoad, no, none, loaded, 32, 32, 0, range(kImage, 2048), true, no,
       "Tile", "None"},
      {"rows below the first", 0, loadOf(0, tileOf(2, 8, 0, 4 << 2, 2 << 2, 124, 124), kImage, 2, 32), no, none,
       loaded, 32, 16, 0, range(kImage + 2 * 64 + 8, 30 * 64), true, no, "Tile", "None"},
      {"block load of 1,024 texels", 0, blockLoad, no, none, tileOf(2, 8, 0, 0, 0, 124, 0), 32, 1, 0,
       range(kImage, 2048), true, no, "Block", "None"},
      {"block rows as wide as the tile's line", 0, blockLoad, no, none, tileOf(2, 32, 0, 0, 0, 124, 0), 8, 16, 0,
       range(kImage, 16 * 256), true, no, "Block", "None"},
      {"RGBA16 palette", 0, tileLoad, 256, tlut, tileOf(1, 4, 0, 0, 0, 124, 124), 32, 32, 0x8000,
       range(kImage, 2048), true, range(kImage + 0x800, 2048), "Tile", "RGBA16"},
      {"IA16 palette", 0, tileLoad, 256, tlut, tileOf(1, 4, 0, 0, 0, 124, 124), 32, 32, 0xC000, range(kImage, 2048),
       true, range(kImage + 0x800, 2048), "Tile", "IA16"},
      {"palette mode of neither kind", 0, tileLoad, 256, tlut, tileOf(1, 4, 0, 0, 0, 124, 124), 32, 32, 0x4000,
       range(kImage, 2048), true, range(kImage + 0x800, 2048), "Tile", "None"},
      {"4-bit texture's palette 3", 0, tileLoad, 304, tlut16, tileOf(0, 2, 0, 0, 0, 124, 124, 3), 32, 32, 0x8000,
       range(kImage, 2048), true, range(kImage + 0x900, 128), "Tile", "RGBA16"},
      {"palette load, no rows", 0, emptyLoad, no, none, loaded, 32, 0, 0, no, false, no, "TLUT", "None"},
      {"tmem past TMEM's words", 511, tileLoad, no, none, tileOf(2, 8, 0xFFFF, 0, 0, 124, 124), 32, 32, 0,
       range(kImage, 2048), true, no, "Tile", "None"},
      {"palette number past 15", 0, tileLoad, 384, invertedPalette, tileOf(0, 2, 0, 0, 0, 124, 124, 200), 32, 32,
       0x8000, range(kImage, 2048), true, no, "Tile", "RGBA16"},
      {"last row above the first", 0, invertedLoad, no, none, loaded, 32, 0, 0, no, false, no, "Tile", "None"},
      {"image at the end of console memory", 0, atTheEnd, no, none, loaded, 32, 32, 0, range(kMemorySize - 16, 16),
       true, no, "Tile", "None"},
      {"image past console memory", 0, pastTheEnd, no, none, loaded, 32, 32, 0, no, true, no, "Tile", "None"},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the records of the previous case, whose palette could otherwise be picked up by this
    // one.
    state.rdp->loadTable = {};
    state.rdp->loadTable[c.loadWord] = c.load;
    if (c.paletteWord) state.rdp->loadTable[*c.paletteWord] = c.palette;
    startDumping(dir.path());
    const uint64_t hash = manager.uploadTMEMTile(state, c.tile, &cache, 1, c.width, c.height, c.tlut);

    std::set<std::string> expected = {".tmem", ".tile.json"};
    if (c.rdram) expected.insert(".rice.rdram");
    if (c.loadJson) expected.insert(".rice.json");
    // The palette's description depends on the mode being non-zero, not on its kind: mode 0x4000
    // still gets the file, although its name is "None".
    if (c.tlut != 0) expected.insert(".rice.palette.json");
    if (c.paletteRdram) expected.insert(".rice.palette.rdram");
    // Compares the whole set, so an unexpected extra file fails as well as a missing one. The
    // reads below need the files to exist, hence the assertion.
    ASSERT_EQ(dumped(dir.path(), hash), expected);
    EXPECT_EQ(fileBytes(hash, ".tmem"), std::vector<unsigned char>(state.rdp->tmem.begin(), state.rdp->tmem.end()));
    if (c.rdram) {
      EXPECT_EQ(fileBytes(hash, ".rice.rdram"), memoryBytes(c.rdram->first, c.rdram->second));
    }
    if (c.paletteRdram) {
      EXPECT_EQ(fileBytes(hash, ".rice.palette.rdram"), memoryBytes(c.paletteRdram->first, c.paletteRdram->second));
    }
    if (c.loadJson) {
      const nlohmann::json load = json(hash, ".rice.json");
      EXPECT_EQ(load.at("type"), c.type);
      // The description has to come from the load record: its address and corner are those of the
      // load, not of the drawn tile.
      EXPECT_EQ(load.at("texture").at("address"), c.load.textureImage.address);
      EXPECT_EQ(load.at("tile").at("lrs"), c.load.tile.lrs);
    }
    if (c.tlut != 0) {
      const nlohmann::json palette = json(hash, ".rice.palette.json");
      EXPECT_EQ(palette.at("type"), "TLUT");
      EXPECT_EQ(palette.at("texture").at("address"), c.palette.textureImage.address);
    }
    const nlohmann::json tile = json(hash, ".tile.json");
    EXPECT_EQ(tile.at("tlut"), c.tlutName);
    // The palette number is written as given. 200 stays 200 here, although the lookup of the
    // palette load wraps it to 8.
    EXPECT_EQ(tile.at("tile").at("palette"), c.tile.palette);
    EXPECT_EQ(tile.at("width"), c.width);
    // Several cases draw the same tile from the same TMEM and so share a hash. A file left behind
    // would count as the next case's output.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
  }
}

// Compares text rather than parsed JSON, since parsing would hide the order and the layout.
// nlohmann's default object type sorts its keys, so a writer that used it would put "height"
// before "tile" and fail here.
TEST_F(TextureManagerTest, TheDescriptionsArePrettyPrintedInTheirKeyOrder) {
  TileDescriptor tile = tileOf(2, 8, 0, 0, 0, 124, 124);
  // Of each pair for the two directions only one is set: cms but not cmt, maskt but not masks,
  // shifts but not shiftt. A swap within a pair would change the text.
  tile.fmt = 3;
  tile.cms = 1;
  tile.maskt = 5;
  tile.shifts = 11;
  state.rdp->loadTable[0] = loadOf(1, tileOf(2, 0, 0, 0, 0, 1023, 0x100), kImage, 2, 1);
  startDumping(dir.path());
  const uint64_t hash = manager.uploadTMEMTile(state, tile, &cache, 1, 32, 16, 0xC000);
  EXPECT_EQ(testsupport::read_text(dir / (baseName(hash) + ".tile.json")),
            "{\n"
            "    \"tile\": {\n"
            "        \"fmt\": 3,\n"
            "        \"siz\": 2,\n"
            "        \"line\": 8,\n"
            "        \"tmem\": 0,\n"
            "        \"palette\": 0,\n"
            "        \"cms\": 1,\n"
            "        \"cmt\": 0,\n"
            "        \"masks\": 0,\n"
            "        \"maskt\": 5,\n"
            "        \"shifts\": 11,\n"
            "        \"shiftt\": 0,\n"
            "        \"uls\": 0,\n"
            "        \"ult\": 0,\n"
            "        \"lrs\": 124,\n"
            "        \"lrt\": 124\n"
            "    },\n"
            "    \"width\": 32,\n"
            "    \"height\": 16,\n"
            "    \"tlut\": \"IA16\"\n"
            "}\n");
  const std::string load = testsupport::read_text(dir / (baseName(hash) + ".rice.json"));
  // The 20 characters run up to the start of the tile's first field, so they fix the first key and
  // the indentation.
  EXPECT_EQ(load.substr(0, 20), "{\n    \"tile\": {\n    ");
  // Covers the end of the file: after the tile come the type and the image, whose address 8192 is
  // 0x2000 in decimal. The tile's own fields are not compared again.
  EXPECT_NE(load.find("    },\n    \"type\": \"Block\",\n    \"texture\": {\n        \"address\": 8192,\n"
                      "        \"fmt\": 0,\n        \"siz\": 2,\n        \"width\": 1\n    }\n}\n"),
            std::string::npos);
}

}  // namespace texture_manager_test
}  // namespace
