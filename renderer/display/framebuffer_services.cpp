#include "renderer/display/framebuffer_services.h"

#include <algorithm>

namespace Vexel {

Framebuffer& FramebufferRecords::setupFramebuffer(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
  Framebuffer& fb = framebuffers[address];
  fb.widthChanged = width != fb.width;
  fb.sizChanged = siz != fb.siz;
  uint32_t h = height;
  if (!fb.widthChanged && !fb.sizChanged) {
    h = std::max(fb.heightThisFrame, height);
  } else {
    fb.rowsLoaded = 0;
  }
  fb.heightThisFrame = h;
  fb.height = h;
  fb.siz = siz;
  fb.width = width;
  fb.addressStart = address;
  fb.addressEnd = address + h * fb.imageRowBytes(width);
  return fb;
}

void FramebufferRecords::markOverlapping(Framebuffer& framebuffer, uint32_t start, uint32_t end) {
  for (auto& [address, other] : framebuffers) {
    if (&other != &framebuffer && other.overlaps(start, end)) other.overlapped = true;
  }
}

void FramebufferRecords::discard(const std::vector<uint32_t>& addresses) {
  for (uint32_t address : addresses) framebuffers.erase(address);
}

}  // namespace Vexel
