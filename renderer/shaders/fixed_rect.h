#pragma once
// A rectangle in the rasteriser's 10.2 fixed point (quarter pixels). The empty rectangle is stored
// inverted, so that the first merge sets it.
#include <cstdint>

namespace Vexel {

struct FixedRect {
  int32_t ulx;
  int32_t uly;
  int32_t lrx;
  int32_t lry;

  FixedRect() { reset(); }
  FixedRect(int32_t ulx_, int32_t uly_, int32_t lrx_, int32_t lry_) : ulx(ulx_), uly(uly_), lrx(lrx_), lry(lry_) {}

  void reset() {
    ulx = INT32_MAX;
    uly = INT32_MAX;
    lrx = INT32_MIN;
    lry = INT32_MIN;
  }

  // Pixel edges: (coordinate + (ceil ? 3 : 0)) >> 2, rounding down for negative values.
  int32_t left(bool ceil) const { return edge(ulx, ceil); }
  int32_t top(bool ceil) const { return edge(uly, ceil); }
  int32_t right(bool ceil) const { return edge(lrx, ceil); }
  int32_t bottom(bool ceil) const { return edge(lry, ceil); }
  int32_t width(bool ceilLeft, bool ceilRight) const { return right(ceilRight) - left(ceilLeft); }
  int32_t height(bool ceilTop, bool ceilBottom) const { return bottom(ceilBottom) - top(ceilTop); }

  bool isNull() const { return ulx > lrx || uly > lry; }
  bool isEmpty() const { return isNull() || lrx == ulx || lry == uly; }
  bool contains(int32_t x, int32_t y) const {
    return !isNull() && ulx <= x && x <= lrx && uly <= y && y <= lry;
  }
  bool containsRect(const FixedRect& other) const {
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
  }
  // Null when either is null; else the overlap, itself null when the two do not overlap.
  FixedRect intersection(const FixedRect& other) const;
  // Grows this to cover `other` (merging the empty rectangle changes nothing).
  void merge(const FixedRect& other);
  // Whole pixels (left and top rounded down, right and bottom up), scaled, back to 10.2.
  FixedRect scaled(float scaleX, float scaleY) const;

  bool operator==(const FixedRect& other) const = default;

 private:
  static int32_t edge(int32_t value, bool ceil) {
    return static_cast<int32_t>((static_cast<int64_t>(value) + (ceil ? 3 : 0)) >> 2);
  }
};

}  // namespace Vexel
