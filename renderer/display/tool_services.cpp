/*
 * Implements support code for the developer tools: hashing texture memory, starting the free
 * camera from a frame's matrices, converting text between UTF-8 and wide form, running file
 * dialogs and converting pixels and depth. The dialogs share two pieces of state, the installed
 * back end and an atomic flag that says a dialog is shown. A request sets the flag, calls the back
 * end, copies the chosen path, hands the original back for release and then clears the flag.
 */
#include "renderer/display/tool_services.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <atomic>

#include "renderer/display/transform_math.h"
#include "renderer/display/workload.h"

namespace Vexel {

uint64_t hashTMEMRange(const uint8_t* tmem, uint16_t offset, uint16_t byteCount) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  // A range that runs past the 4 KiB of TMEM is hashed up to its end.
  const uint32_t available = offset < 4096 ? 4096u - offset : 0u;
  // With offset 4000 and byteCount 200 only 96 bytes remain, so 96 are read. From offset 4096 on
  // the length is 0 and the digest covers just the tail.
  const uint32_t length = std::min<uint32_t>(byteCount, available);
  if (length > 0) XXH3_64bits_update(&state, tmem + offset, length);
  // The requested count goes in, not the cut one, so two ranges cut to the same bytes still feed
  // different input to the hash. Building the bytes by shifts keeps them the same on any host byte
  // order.
  const uint8_t tail[4] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                           static_cast<uint8_t>(byteCount), static_cast<uint8_t>(byteCount >> 8)};
  XXH3_64bits_update(&state, tail, sizeof(tail));
  return XXH3_64bits_digest(&state);
}

void Debugger::enableFreeCamera(const Workload& workload, uint32_t pair, uint32_t projection) {
  // The checks all come before the first write, so a bad index leaves a running free camera as it
  // was.
  if (pair >= workload.framebufferPairCount || pair >= workload.framebufferPairs.size()) return;
  const FramebufferPair& p = workload.framebufferPairs[pair];
  if (projection >= p.projectionCount || projection >= p.projections.size()) return;
  const uint32_t t = p.projections[projection].transformIndex;
  // One index picks from both arrays, so it must fit in each.
  if (t >= workload.viewTransforms.size() || t >= workload.projTransforms.size()) return;
  freeCamera.enabled = true;
  freeCamera.cameraIndex = 0;
  freeCamera.view = workload.viewTransforms[t];
  // The inverse and the three lens values below are derived from the matrices stored here; a
  // change to either matrix needs them computed again.
  freeCamera.inverseView = invertMatrix(freeCamera.view);
  freeCamera.projection = workload.projTransforms[t];
  freeCamera.nearPlane = projectionNearPlane(freeCamera.projection);
  freeCamera.farPlane = projectionFarPlane(freeCamera.projection);
  freeCamera.fovY = projectionFovY(freeCamera.projection);
}

namespace {

std::wstring widen(const std::string& text) {
  // UTF-8 to wide characters; a malformed byte becomes U+FFFD.
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    size_t extra = 0;
    // The high bits of the lead byte give the number of continuation bytes and its low bits start
    // the code. For E2 82 AC the code starts as 2, becomes 0x82 after the second byte and 0x20AC
    // after the third.
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xe0) == 0xc0) {
      code = c & 0x1f, extra = 1;
    } else if ((c & 0xf0) == 0xe0) {
      code = c & 0x0f, extra = 2;
    } else if ((c & 0xf8) == 0xf0) {
      code = c & 0x07, extra = 3;
    } else {
      out.push_back(0xfffd);
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
        ok = false;
        break;
      }
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    if (!ok) {
      out.push_back(0xfffd);
      // Moves on by one byte only, so a character right after a cut sequence is kept: E2 41 gives
      // U+FFFD and then A.
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(code));
    i += extra + 1;
  }
  return out;
}

// True while a dialog is shown; the application's event filter reads it from other threads.
std::atomic<bool> fileDialogOpen{false};

// Answer 2 makes takePath return an empty string, so the dialog functions need no separate check
// for a missing back end.
int32_t unavailablePickFolder(wchar_t**, const wchar_t*) { return 2; }
int32_t unavailableOpen(wchar_t**, const FileDialog::NativeFilter*, uint32_t, const wchar_t*) { return 2; }
int32_t unavailableSave(wchar_t**, const FileDialog::NativeFilter*, uint32_t, const wchar_t*, const wchar_t*) {
  return 2;
}
void unavailableRelease(wchar_t*) {}

}  // namespace

std::wstring wideFromUtf8(const std::string& text) { return widen(text); }

FileFilter::FileFilter(const std::string& description_, const std::string& pattern_)
    : description(widen(description_)), pattern(widen(pattern_)) {}

namespace FileDialog {

const Backend nativeFileDialogUnavailable = {unavailablePickFolder, unavailableOpen, unavailableSave,
                                             unavailableRelease};

namespace {

// Not synchronised, unlike the flag above, so it must be replaced and used on the same thread.
Backend backend = nativeFileDialogUnavailable;

// The chosen path of an answer, handed back to the back end once copied.
std::wstring takePath(int32_t answer, wchar_t* path) {
  std::wstring result;
  // Release goes to the back end installed at this moment, so it must still be the one that
  // produced the path. Any answer other than 1, or a null path, releases nothing.
  if (answer == 1 && path != nullptr) {
    result = path;
    backend.release(path);
  }
  return result;
}

}  // namespace

Backend installBackend(const Backend& replacement) {
  const Backend previous = backend;
  backend = replacement;
  return previous;
}

// The destructor lowers the flag on each way out of a dialog function, an exception included.
OpenScope::OpenScope() { fileDialogOpen.exchange(true); }
OpenScope::~OpenScope() { fileDialogOpen.exchange(false); }

std::vector<NativeFilter> toNativeFilters(const FileFilterList& filters) {
  std::vector<NativeFilter> native;
  native.reserve(filters.size());
  // The pointers lead into the strings of `filters`, so that list must outlive the result and stay
  // unchanged.
  for (const FileFilter& filter : filters) native.push_back({filter.description.c_str(), filter.pattern.c_str()});
  return native;
}

std::wstring getDirectoryPath() {
  const OpenScope shown;
  // Starts as null so that an answer of 1 without a path still counts as no choice.
  wchar_t* path = nullptr;
  const int32_t answer = backend.pickFolder(&path, nullptr);
  return takePath(answer, path);
}

std::wstring getOpenFilename(const FileFilterList& filters) {
  const OpenScope shown;
  const std::vector<NativeFilter> native = toNativeFilters(filters);
  wchar_t* path = nullptr;
  const int32_t answer = backend.openDialog(&path, native.data(), static_cast<uint32_t>(native.size()), nullptr);
  return takePath(answer, path);
}

std::wstring getSaveFilename(const FileFilterList& filters) {
  const OpenScope shown;
  const std::vector<NativeFilter> native = toNativeFilters(filters);
  wchar_t* path = nullptr;
  const int32_t answer =
      backend.saveDialog(&path, native.data(), static_cast<uint32_t>(native.size()), nullptr, nullptr);
  return takePath(answer, path);
}

bool isOpen() { return fileDialogOpen.load(); }

}  // namespace FileDialog

std::string utf8FromWide(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) {
    uint32_t code = static_cast<uint32_t>(c);
    // A negative wchar_t becomes a large unsigned value and is caught here too, so the branches
    // below see only codes that UTF-8 can encode.
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) code = 0xfffd;
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
  }
  return out;
}

// Expands a 16-bit depth with a 3-bit exponent and an 11-bit mantissa to 18 bits, then scales it
// to 0..1. The lowest two bits are ignored. The value 0x2000 has exponent 1 and mantissa 0, so z
// is 0x20000 and the result is about 0.5; 0xfffc gives 0x3f800 + 0x7ff = 262143, exactly 1.
float decodeZValue(uint16_t value) {
  static constexpr uint32_t kShift[8] = {6, 5, 4, 3, 2, 1, 0, 0};
  static constexpr uint32_t kBase[8] = {0x00000, 0x20000, 0x30000, 0x38000, 0x3c000, 0x3e000, 0x3f000, 0x3f800};
  const uint32_t exponent = (value >> 13) & 7;
  const uint32_t mantissa = (value >> 2) & 0x7ff;
  const uint32_t z = kBase[exponent] + (mantissa << kShift[exponent]);
  return static_cast<float>(z) / 262143.0f;
}

void rgba16ToFloat4(uint16_t value, float out[4]) {
  const uint32_t channels[3] = {static_cast<uint32_t>(value >> 11) & 0x1f, static_cast<uint32_t>(value >> 6) & 0x1f,
                                static_cast<uint32_t>(value >> 1) & 0x1f};
  // Repeating the top bits at the bottom stretches 0..31 over the full 0..255: 31 becomes 248 | 7
  // = 255 and 16 becomes 128 | 4 = 132.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((channels[i] << 3) | (channels[i] >> 2)) / 255.0f;
  out[3] = (value & 1) ? 1.0f : 0.0f;
}

void rgba32ToFloat4(uint32_t value, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((value >> (24 - 8 * i)) & 0xff) / 255.0f;
}

uint32_t float4ToRGBA32(const float in[4]) {
  uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    float x = 255.0f * in[i];
    x = x <= 255.0f ? x : 255.0f;  // also not-a-number
    x = x >= 0.0f ? x : 0.0f;
    // An input of 0.25 scales to 63.75: whole is 63, the fraction 0.75 rounds up and the channel
    // is 64. At 255 the fraction is 0, so a channel cannot carry into its neighbour.
    const uint32_t whole = static_cast<uint32_t>(x);
    const float fraction = x - static_cast<float>(whole);
    // 1.9999999f is the float just below 2: an exact half stays below 1.
    const uint32_t channel = whole + (fraction * 1.9999999f >= 1.0f ? 1u : 0u);
    result |= channel << (24 - 8 * i);
  }
  return result;
}

}  // namespace Vexel
