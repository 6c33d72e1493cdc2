// Texture dumps: the files of one texture, named after its hash, in the State's dump directory.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "renderer/display/tmem_hasher.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"
#include "renderer/tools/texture_manager.h"
#include "platform/safe_write.h"

namespace Vexel::tools {

namespace {

using Json = nlohmann::ordered_json;

// A range of console memory: `start` is an offset into it, as load records hold addresses.
struct ConsoleRange {
  uint64_t start = 0;
  int64_t length = 0;  // 0 when the record's rectangle is inverted
};

Json tileJson(const TileDescriptor& t) {
  return Json{{"fmt", t.fmt},         {"siz", t.siz},       {"line", t.line},       {"tmem", t.tmem},
              {"palette", t.palette}, {"cms", t.cms},       {"cmt", t.cmt},         {"masks", t.masks},
              {"maskt", t.maskt},     {"shifts", t.shifts}, {"shiftt", t.shiftt},   {"uls", t.uls},
              {"ult", t.ult},         {"lrs", t.lrs},       {"lrt", t.lrt}};
}

const char* loadTypeName(uint32_t type) {
  switch (type) {
  case 1: return "Block";
  case 2: return "TLUT";
  default: return "Tile";
  }
}

const char* tlutName(uint32_t tlutMode) {
  switch (tlutMode) {
  case 0x8000: return "RGBA16";
  case 0xC000: return "IA16";
  default: return "None";
  }
}

Json loadJson(const LoadOperation& load) {
  const TextureImage& image = load.textureImage;
  return Json{{"tile", tileJson(load.tile)},
              {"type", loadTypeName(load.type)},
              {"texture", Json{{"address", image.address},
                               {"fmt", image.format},
                               {"siz", image.size},
                               {"width", image.width}}}};
}

// Bytes of one row of the load's texture image.
int64_t rowBytes(const TextureImage& image) { return (int64_t{image.width} << (image.size & 3)) >> 1; }

// What the load that filled the texture read from console memory, as long as the dumped texture
// (width x height texels of `tile`'s pixel size) needs at least.
ConsoleRange loadRange(const LoadOperation& load, const TileDescriptor& tile, uint16_t width, uint16_t height) {
  const TileDescriptor& t = load.tile;
  const uint32_t size = load.textureImage.size & 3;
  int64_t row = rowBytes(load.textureImage);
  const int64_t column = (int64_t{t.uls >> 2} << size) >> 1;
  ConsoleRange range;
  int64_t loaded = 0;
  switch (load.type) {
  case 1:  // block: ult counts rows unshifted
    range.start = uint64_t{load.textureImage.address} + uint64_t(row * t.ult + column);
    loaded = ((int64_t{t.lrs} - int64_t{t.uls}) >> (4 - (t.siz & 3))) * 8 + 8;
    row = std::max<int64_t>(row, 8 * int64_t{tile.line});
    break;
  case 2:  // palette
    range.start = load.textureImage.address;
    break;
  default:
    range.start = uint64_t{load.textureImage.address} + uint64_t(row * (t.ult >> 2) + column);
    loaded = ((int64_t{t.lrt >> 2}) - int64_t{t.ult >> 2} + 1) * row;
    break;
  }
  const int64_t textureRow = (int64_t{width} << (tile.siz & 3)) >> 1;
  range.length = std::max<int64_t>({loaded, std::max(textureRow, row) * height, 0});
  return range;
}

// What the palette load read from console memory.
ConsoleRange paletteRange(const LoadOperation& load) {
  const TileDescriptor& t = load.tile;
  const int64_t row = rowBytes(load.textureImage);
  const int64_t rows = int64_t{t.lrt >> 2} - int64_t{t.ult >> 2};
  const int64_t columns = int64_t{t.lrs >> 2} - int64_t{t.uls >> 2};
  ConsoleRange range;
  range.start = uint64_t{load.textureImage.address} +
                uint64_t(((int64_t{t.uls >> 2} << (load.textureImage.size & 3)) >> 1) + row * (t.ult >> 2));
  range.length = std::max<int64_t>(rows * row + columns * 8 + 8, 0);
  return range;
}

class DumpFiles {
 public:
  DumpFiles(const std::wstring& directory, uint64_t hash) : directory_(utf8FromWide(directory)) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.v%u", static_cast<unsigned long long>(hash),
                  unsigned{TMEMHasher::CurrentHashVersion});
    base_ = name;
  }

  // A file that cannot be opened is skipped; one that is no regular file (a FIFO) is never waited
  // on or written.
  void bytes(const char* suffix, const uint8_t* data, size_t count) const {
    std::string refused;
    platform::write_regular_output(directory_ / (base_ + suffix), {data, count}, refused);
  }
  void json(const char* suffix, const Json& value) const {
    const std::string text = value.dump(4) + "\n";
    bytes(suffix, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // The part of the range that lies in console memory, as the region holds it (words in host
  // order); nothing when none does.
  void consoleBytes(const char* suffix, const RDRAMView& view, const ConsoleRange& range) const {
    if (range.start >= view.size()) return;
    const uint64_t count = std::min<uint64_t>(uint64_t(range.length), view.size() - range.start);
    if (count == 0) return;
    bytes(suffix, view.pointer(range.start, count), count);
  }

 private:
  std::filesystem::path directory_;
  std::string base_;
};

}  // namespace

void TextureManager::dumpTexture(uint64_t hash, const State& state, const TileDescriptor& tile, uint16_t width,
                                 uint16_t height, uint32_t tlutMode) {
  if (!dumpedHashes.insert(hash).second) return;
  const DumpFiles files(state.textureDumpDirectory, hash);
  const RDP& rdp = *state.rdp;
  files.bytes(".tmem", rdp.tmem.data(), rdp.tmem.size());

  const LoadOperation& load = rdp.loadTable[tile.tmem & 511];
  const ConsoleRange loaded = loadRange(load, tile, width, height);
  if (loaded.length != 0) {
    files.consoleBytes(".rice.rdram", state.rdramView(), loaded);
    files.json(".rice.json", loadJson(load));
  }

  if (tlutMode != 0) {
    // 4-bit textures choose one of sixteen palettes in the upper half of TMEM.
    const uint32_t word = tile.siz != 0 ? 256u : 256u + 16u * (tile.palette & 15u);
    const LoadOperation& palette = rdp.loadTable[word];
    files.consoleBytes(".rice.palette.rdram", state.rdramView(), paletteRange(palette));
    files.json(".rice.palette.json", loadJson(palette));
  }

  files.json(".tile.json", Json{{"tile", tileJson(tile)},
                                {"width", width},
                                {"height", height},
                                {"tlut", tlutName(tlutMode)}});
}

}  // namespace Vexel::tools
