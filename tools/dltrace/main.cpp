// dltrace: runs a display list (or a raw RDP list) from a file of console memory through the
// display-list interpreter without a GPU, and prints one line per command and the frame records
// (framebuffer pairs, projections, draw calls, loads, messages) it produced.
//
//   dltrace [--family f3d|f3d3|f3d4|f3d5|f3dex|f3dex2|f3dzex2|l3dex2|s2dex|s2dex2] [--flags HEX]
//           [--ucode TEXT DATA] [--base ADDR] [--segment N=ADDR]... [--rdp END] [--limit COUNT]
//           IMAGE START
//
// IMAGE holds console memory in console byte order from physical address ADDR (default 0).
// Addresses and flags are hexadecimal (0x optional); N is 0 to 15. The output holds no host
// pointers and no times, so two runs print the same text.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "renderer/display/extended_commands.h"
#include "renderer/display/gbi.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rdp_handlers.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "renderer/display/workload.h"

namespace {

using namespace Vexel;

constexpr const char* kUsage =
    "usage: dltrace [--family f3d|f3d3|f3d4|f3d5|f3dex|f3dex2|f3dzex2|l3dex2|s2dex|s2dex2] [--flags HEX] "
    "[--ucode TEXT DATA] "
    "[--base ADDR] [--segment N=ADDR]... [--rdp END] [--limit COUNT] IMAGE START";

// The smallest console memory the tool gives a list: the console's 8 MiB.
constexpr uint64_t kMinimumMemory = uint64_t{8} << 20;

// One parsed command line. START, END, the base and the microcode addresses are console addresses,
// not offsets in the file: with a base of 0x200, a START of 0x100 lies before the image.
struct Options {
  uint32_t family = FamilyF3DEX2;
  // Set only by --family, so that naming the default family together with --ucode is still
  // refused.
  bool familyGiven = false;
  uint32_t flags = 0;
  bool ucode = false;
  uint32_t textAddress = 0;
  uint32_t dataAddress = 0;
  uint32_t base = 0;
  std::vector<std::pair<uint32_t, uint32_t>> segments;
  bool rdp = false;
  uint32_t rdpEnd = 0;
  uint64_t limit = 1000000;
  std::string image;
  uint32_t start = 0;
};

// Thrown anywhere in the option parsing and caught in main, which adds the usage text and ends
// with status 2.
struct UsageError {
  std::string message;
};

// Reads one to eight hexadecimal digits after an optional 0x and leaves out untouched on failure.
// Eight digits are 32 bits, so the value cannot overflow; 0x1F gives 1 * 16 + 15 = 31. A bare 0x
// keeps its prefix and fails at the x.
bool parseHex(std::string_view text, uint32_t& out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  out = value;
  return true;
}

uint32_t hexArgument(std::string_view option, const char* text) {
  uint32_t value = 0;
  if (!parseHex(text, value)) throw UsageError{std::string(option) + ": not a hexadecimal number: " + text};
  return value;
}

uint32_t familyCode(std::string_view name) {
  static const std::pair<const char*, uint32_t> names[] = {
      {"f3d", FamilyF3D},     {"f3d3", FamilyF3DFamily3},   {"f3d4", FamilyF3DFamily4},
      {"f3d5", FamilyF3DFamily5}, {"f3dex", FamilyF3DEX}, {"f3dex2", FamilyF3DEX2},
      {"f3dzex2", FamilyF3DZEX2}, {"l3dex2", FamilyL3DEX2}, {"s2dex", FamilyS2DEX},
      {"s2dex2", FamilyS2DEX2},
  };
  for (const auto& [text, code] : names) {
    if (name == text) return code;
  }
  throw UsageError{"--family: unknown family: " + std::string(name)};
}

// Options may stand before, between or after the two positional arguments. Only the form of the
// values is checked here; whether they fit the image is tested in main, once the file has been
// read.
Options parseOptions(int argc, char** argv) {
  Options options;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next count arguments, returns the first and leaves i on the last. After the call
    // for --ucode, argv[i] is therefore DATA.
    auto value = [&](int count = 1) {
      if (i + count >= argc) throw UsageError{std::string(arg) + " needs a value"};
      const char* v = argv[i + 1];
      i += count;
      return v;
    };
    if (arg == "--family") {
      options.family = familyCode(value());
      options.familyGiven = true;
    } else if (arg == "--flags") {
      options.flags = hexArgument(arg, value());
    } else if (arg == "--ucode") {
      const char* text = value(2);
      options.textAddress = hexArgument(arg, text);
      options.dataAddress = hexArgument(arg, argv[i]);
      options.ucode = true;
    } else if (arg == "--base") {
      options.base = hexArgument(arg, value());
    } else if (arg == "--segment") {
      const std::string_view text = value();
      const size_t equals = text.find('=');
      uint32_t address = 0;
      const std::string_view number = text.substr(0, equals);
      // Digits and length are tested before std::stoul, so it cannot throw, and a missing = ends
      // the test before the text after it is cut out.
      if (equals == std::string_view::npos || number.empty() || number.size() > 2 ||
          number.find_first_not_of("0123456789") != std::string_view::npos || std::stoul(std::string(number)) > 15 ||
          !parseHex(text.substr(equals + 1), address)) {
        throw UsageError{"--segment: expected N=ADDR with N from 0 to 15: " + std::string(text)};
      }
      options.segments.emplace_back(static_cast<uint32_t>(std::stoul(std::string(number))), address);
    } else if (arg == "--rdp") {
      options.rdpEnd = hexArgument(arg, value());
      options.rdp = true;
    } else if (arg == "--limit") {
      const std::string text = value();
      char* end = nullptr;
      // strtoull sets errno on overflow but does not clear it, so a value left from before would
      // look like an error.
      errno = 0;
      const unsigned long long limit = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno != 0 || limit == 0) {
        throw UsageError{"--limit: expected a positive count: " + text};
      }
      options.limit = limit;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      throw UsageError{"unknown option: " + std::string(arg)};
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) throw UsageError{"expected IMAGE and START"};
  if (options.familyGiven && options.ucode) throw UsageError{"--family and --ucode exclude each other"};
  options.image = positional[0];
  options.start = hexArgument("START", positional[1]);
  return options;
}

// ---- Output ----

std::string hex8(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08" PRIX32, value);
  return buffer;
}

std::string rectText(const FixedRect& r) {
  if (r.isNull()) return "none";
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "(%" PRId32 ", %" PRId32 ", %" PRId32 ", %" PRId32 ")", r.ulx, r.uly, r.lrx,
                r.lry);
  return buffer;
}

// Runs one list through the interpreter and prints what it does. Call selectMicrocode() first, and
// run() only when it returned true. The interpreter reports commands to command(), and a full sync
// reaches fullSync() through flushHook(); both print at once. The options and the memory belong to
// the caller and must outlive the object.
class Tracer {
 public:
  Tracer(const Options& options, std::vector<uint8_t>& memory)
      : options_(options),
        state_(memory.data(), &mi_, [] {}, memory.size()) {
    interpreter_.state = &state_;
    state_.external.interpreter = &interpreter_;
    state_.rdp->bindRDPListTable();
    // The full-sync hook is a plain function without a context argument and finds the tracer here,
    // so only one can be active at a time.
    active_ = this;
  }
  ~Tracer() { active_ = nullptr; }

  // False (with a message) when no command table could be selected.
  bool selectMicrocode() {
    state_.rsp->reset();
    if (options_.ucode) {
      interpreter_.loadUCodeGBI(options_.textAddress, options_.dataAddress, true);
      if (interpreter_.currentGBI == nullptr || interpreter_.currentGBI->family == FamilyNone) {
        std::fprintf(stderr, "dltrace: the microcode at text 0x%08" PRIX32 ", data 0x%08" PRIX32
                             " is not one this renderer executes\n",
                     options_.textAddress, options_.dataAddress);
        return false;
      }
    } else {
      // As identification would: the family's table with these variant flags, its constants, the
      // task-start hook.
      GBI& gbi = interpreter_.gbiManager.familyTable(options_.family, options_.flags, 0);
      interpreter_.currentGBI = &gbi;
      state_.rsp->setGBI(gbi);
      if (gbi.taskStartHook != nullptr) gbi.taskStartHook(state_);
    }
    // Set last, after the reset and the task-start hook, so that the list starts with the given
    // segments.
    for (const auto& [index, address] : options_.segments) state_.rsp->setSegment(index, address);
    return true;
  }

  // Installs the hook and the observer, walks the list, then takes both out again before the last
  // workload is printed. A walk cut short by the limit still prints what it gathered up to there.
  void run() {
    const FullSyncFlush previous = setFullSyncFlush(&Tracer::flushHook);
    interpreter_.setCommandObserver(&Tracer::observe, this);
    const RDRAMView& view = state_.rdramView();
    bool stopped = false;
    try {
      if (options_.rdp) {
        // END is a multiple of 8, so the byte order inside a word does not move it and the host
        // pointer is simply base plus END.
        interpreter_.processRDPLists(options_.start, view.words(options_.start, 0),
                                     reinterpret_cast<const uint32_t*>(view.base() + options_.rdpEnd));
      } else {
        interpreter_.processDisplayLists(options_.start, view.words(options_.start, 8));
      }
    } catch (const LimitReached&) {
      stopped = true;
    }
    pending_ = false;
    interpreter_.setCommandObserver(nullptr, nullptr);
    setFullSyncFlush(previous);
    if (stopped) std::printf("stopped after %" PRIu64 " commands\n", commands_);
    // Closes the draw call still being gathered, so that it is part of the printed workload.
    state_.closeDrawCall();
    printWorkload("end");
  }

 private:
  struct LimitReached {};

  static void observe(void* context, uint32_t address, const uint32_t* words, uint32_t wordCount,
                      const char* name) {
    static_cast<Tracer*>(context)->command(address, words, wordCount, name);
  }

  static void flushHook(State& state) {
    // The default work comes first, because fullSync() then prints the workload and begins a new
    // one in its place.
    defaultFullSyncFlush(state);
    if (active_ != nullptr) active_->fullSync();
  }

  // The address of a command shows what the one before it took, so those operands are printed
  // first, and before the limit test, which would otherwise drop them for the last command. The
  // test throws because the observer has no return value to stop the walk with; with a limit of
  // 50, the 51st command ends it unprinted.
  void command(uint32_t address, const uint32_t* words, uint32_t wordCount, const char* name) {
    noteNext(address);
    if (commands_ >= options_.limit) throw LimitReached{};
    ++commands_;
    const uint32_t w0 = commandWord(words, 0), w1 = wordCount > 1 ? commandWord(words, 1) : 0;
    std::string label = name != nullptr ? name : "-";
    if (name != nullptr && std::strcmp(name, "runExtendedCommand") == 0) {
      // The low 24 bits select the extended command; an index beyond the table or without a name
      // is printed as ignored.
      const uint32_t index = w0 & 0xffffff;
      const char* extended = index < ExtendedCommandTable::kCount ? ExtendedCommandTable::names[index] : nullptr;
      label += ":";
      label += extended != nullptr ? extended : "ignored";
    }
    std::printf("%s %s %s %s\n", hex8(address).c_str(), hex8(w0).c_str(), hex8(w1).c_str(), label.c_str());
    // The rest of a raw RDP command.
    for (uint32_t k = 2; k + 1 < wordCount; k += 2) {
      std::printf("         + %s %s\n", hex8(commandWord(words, k)).c_str(), hex8(commandWord(words, k + 1)).c_str());
    }
    // Raw RDP commands arrive whole with their word count. In a display list the handler reads its
    // operands itself, so they are known only at the next command.
    if (!options_.rdp) {
      pending_ = true;
      pendingAddress_ = address;
      pendingDepth_ = state_.displayListStack.size();
    }
  }

  // The display-list commands a handler consumed show in the walk's next address: up to three
  // commands after the last one, with the call stack unchanged (a forward branch over them reads
  // the same). They are printed under the command that consumed them.
  void noteNext(uint32_t address) {
    if (!pending_) return;
    pending_ = false;
    // After a command at 0x1000, a next address of 0x1008 means no operands and 0x1018 means two,
    // at 0x1008 and 0x1010. Above 0x1020, backwards or with another stack depth, the walk went
    // elsewhere and nothing is printed.
    if (state_.displayListStack.size() != pendingDepth_ || address <= pendingAddress_ + 8 ||
        address > pendingAddress_ + 32 || (address - pendingAddress_) % 8 != 0) {
      return;
    }
    const RDRAMView& view = state_.rdramView();
    for (uint32_t a = pendingAddress_ + 8; a < address; a += 8) {
      std::printf("         + %s %s\n", hex8(view.readU32(a)).c_str(), hex8(view.readU32(a + 4)).c_str());
    }
  }

  // Prints the finished workload and begins the next. That one starts empty, so all draw
  // attributes and both images are marked as changed; state set before the sync is then recorded
  // again for the draws after it.
  void fullSync() {
    printWorkload("full sync");
    ++workloadNumber_;
    state_.workload().begin(workloadNumber_);
    state_.changeMask = kAllDrawAttributes;
    state_.rdp->colorImageChanged = true;
    state_.rdp->depthImageChanged = true;
  }

  void printWorkload(const char* reason) {
    Workload& w = state_.workload();
    std::printf("workload %" PRIu64 " (%s): %" PRIu32 " pairs\n", workloadNumber_, reason, w.framebufferPairCount);
    // The count says how many pairs are in use, and the size test keeps the index inside the
    // vector. The two inner loops work the same way.
    for (uint32_t p = 0; p < w.framebufferPairCount && p < w.framebufferPairs.size(); ++p) {
      const FramebufferPair& pair = w.framebufferPairs[p];
      std::printf("  pair %" PRIu32 ": color %s format %u size %u width %u depth %s end %" PRIu32 " flags %" PRIX32
                  "\n",
                  p, hex8(pair.colorAddress).c_str(), pair.colorFormat, pair.colorSiz, pair.colorWidth,
                  hex8(pair.depthAddress).c_str(), pair.endReason, pair.flags);
      for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); ++j) {
        const Projection& projection = pair.projections[j];
        std::printf("    projection %" PRIu32 ": type %" PRIu32 " transform %" PRIu32 "\n", j, projection.type,
                    projection.transformIndex);
        for (uint32_t d = 0; d < projection.drawCallCount && d < projection.drawCalls.size(); ++d) {
          // Tiles and loads are printed as first index + count: 2+1 is one entry, number 2.
          const DrawCall& call = projection.drawCalls[d];
          // The combiner as its command's two words; the other mode high word first.
          std::printf("      draw %" PRIu32 ": triangles %" PRIu32 " combine %s:%s othermode %s:%s cycle %" PRIu32
                      " geometry %s tiles %" PRIu32 "+%" PRIu32 " loads %" PRIu32 "+%" PRIu32 " rect %s\n",
                      call.uid, call.triangleCount, hex8(static_cast<uint32_t>(call.combine)).c_str(),
                      hex8(static_cast<uint32_t>(call.combine >> 32)).c_str(),
                      hex8(static_cast<uint32_t>(call.otherMode >> 32)).c_str(),
                      hex8(static_cast<uint32_t>(call.otherMode)).c_str(), call.cycleType(),
                      hex8(call.geometryMode).c_str(), call.tileIndex, call.tileCount, call.loadIndex,
                      call.loadCount, rectText(call.rect).c_str());
        }
      }
    }
    // The draw calls of each 2-D object (the 2-D microcodes' backgrounds), by the object's address.
    if (!w.drawCallGroups.empty()) {
      std::printf("  groups %zu\n", w.drawCallGroups.size());
      for (size_t k = 0; k < w.drawCallGroups.size(); ++k) {
        const DrawCallGroup& group = w.drawCallGroups[k];
        // The object is held as a host pointer and turned back into a console address, which is
        // the same on each run.
        std::printf("    group %zu: pair %" PRIu32 " projection %" PRIu32 " draws %" PRIu32 "+%" PRIu32 " object %s\n",
                    k, group.pairIndex, group.projectionIndex, group.firstDrawCall, group.drawCallCount,
                    hex8(state_.rdramView().addressOf(group.object)).c_str());
      }
    }
    std::printf("  loads %zu\n", w.loadOperations.size());
    for (size_t k = 0; k < w.loadOperations.size(); ++k) {
      const LoadOperation& load = w.loadOperations[k];
      std::printf("    load %zu: type %" PRIu32 " tile %u (%u, %u, %u, %u) image %s format %u size %u width %u"
                  " tmem %u line %u\n",
                  k, load.type, load.tileIndex, load.uls, load.ult, load.lrs, load.lrt,
                  hex8(load.textureImage.address).c_str(), load.textureImage.format, load.textureImage.size,
                  load.textureImage.width, load.tile.tmem, load.tile.line);
    }
    std::printf("  messages %zu\n", w.messages.size());
    for (const WorkloadMessage& message : w.messages) {
      std::printf("    message %" PRIu32 " (%" PRIu32 ", %" PRIu32 ", %" PRIu32 "): %s\n", message.kind,
                  message.values[0], message.values[1], message.values[2], message.text.c_str());
    }
  }

  static inline Tracer* active_ = nullptr;

  const Options& options_;
  // Declared before state_, which gets its address in the constructor, so it is initialised first.
  uint32_t mi_ = 0;
  State state_;
  Interpreter interpreter_;
  uint64_t commands_ = 0;
  uint64_t workloadNumber_ = 1;
  // These three describe the last display-list command until noteNext() has looked for its
  // operands.
  bool pending_ = false;
  uint32_t pendingAddress_ = 0;
  size_t pendingDepth_ = 0;
};

// Reports an error found after the options were read, with the same prefix and status as a usage
// error but without the usage text.
int fail(const std::string& message) {
  std::fprintf(stderr, "dltrace: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "dltrace: %s; %s\n", error.message.c_str(), kUsage);
    return 2;
  }

  std::FILE* file = std::fopen(options.image.c_str(), "rb");
  if (file == nullptr) return fail("cannot read " + options.image + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  bool tooLarge = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    // Tested before the bytes are added, so the image never grows beyond console memory; 64-bit
    // sums keep a high base from wrapping round.
    if (uint64_t{options.base} + bytes.size() + n > kRDRAMViewSize) {
      tooLarge = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  // The error flag belongs to the stream and has to be read before fclose.
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) return fail("cannot read " + options.image);
  if (tooLarge) {
    return fail(options.image + " does not fit into console memory at 0x" + hex8(options.base) + " (512 MiB)");
  }
  const uint64_t imageEnd = uint64_t{options.base} + bytes.size();
  // The first command must lie wholly inside: in a 0x100-byte image at base 0 the last valid START
  // is 0xF8. An empty file has none.
  if (options.start < options.base || uint64_t{options.start} + 8 > imageEnd) {
    return fail("START 0x" + hex8(options.start) + " is outside the image (0x" + hex8(options.base) + " to 0x" +
                hex8(static_cast<uint32_t>(imageEnd)) + ")");
  }
  if (options.start % 8 != 0 || (options.rdp && options.rdpEnd % 8 != 0)) {
    return fail("START and END must be multiples of 8 (commands are 64-bit words)");
  }
  // END is exclusive: it may equal the image end, and END equal to START gives an empty list.
  if (options.rdp && (options.rdpEnd < options.start || options.rdpEnd > imageEnd)) {
    return fail("END 0x" + hex8(options.rdpEnd) + " is outside the image after START");
  }

  // Console memory in host word order: console byte A lies at A XOR 3.
  const uint64_t size = std::max<uint64_t>(kMinimumMemory, (imageEnd + 7) & ~uint64_t{7});
  std::vector<uint8_t> memory(size, 0);
  // The bytes 12 34 56 78 at address 0 land at 3, 2, 1 and 0, so a little-endian host reads the
  // word 0x12345678 directly.
  for (size_t i = 0; i < bytes.size(); ++i) memory[(options.base + i) ^ 3] = bytes[i];

  Tracer tracer(options, memory);
  if (!tracer.selectMicrocode()) return 2;
  tracer.run();
  std::fflush(stdout);
  return 0;
}
