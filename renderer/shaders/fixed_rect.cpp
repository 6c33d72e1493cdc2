/*
 * Clips, merges and rescales quarter-pixel rectangles, where an inverted rectangle stands for
 * nothing.
 */
#include "renderer/shaders/fixed_rect.h"

#include <algorithm>
#include <cmath>

#include "runtime/float_convert.h"

namespace Vexel {

FixedRect FixedRect::intersection(const FixedRect& other) const {
  if (isNull() || other.isNull()) {
    return FixedRect();
  }
  return FixedRect(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx),
                   std::min(lry, other.lry));
}

// No null test is needed for the rectangle reset() makes: its INT32_MAX and INT32_MIN lose every
// min and max. Other inverted values could still move an edge.
void FixedRect::merge(const FixedRect& other) {
  ulx = std::min(ulx, other.ulx);
  uly = std::min(uly, other.uly);
  lrx = std::max(lrx, other.lrx);
  lry = std::max(lry, other.lry);
}

// With ulx 5, lrx 9 and scaleX 1.5, pixel edges 1 and 3 become 1.5 and 4.5, round outward to 1 and
// 5, and are stored as 4 and 20.
FixedRect FixedRect::scaled(float scaleX, float scaleY) const {
  // Values beyond the 32-bit range (or not numbers) convert to the one defined invalid result.
  auto down = [](int32_t pixels, float scale) {
    return quorl::trunc_w_s(std::floor(static_cast<float>(pixels) * scale) * 4.0f);
  };
  auto up = [](int32_t pixels, float scale) {
    return quorl::trunc_w_s(std::ceil(static_cast<float>(pixels) * scale) * 4.0f);
  };
  return FixedRect(down(left(false), scaleX), down(top(false), scaleY), up(right(true), scaleX),
                   up(bottom(true), scaleY));
}

}  // namespace Vexel
