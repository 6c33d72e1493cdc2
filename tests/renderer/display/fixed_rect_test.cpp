/*
 * Checks the arithmetic of a rectangle whose integer edges count quarter pixels: its null state,
 * merging, rounding to whole pixels, containment, intersection and scaling. The first test takes
 * one rectangle through a chain of merges, so each expectation there rests on the steps before it.
 * The second runs a table of independent lambdas and reports a failure by the text of its row.
 */
#include "renderer/shaders/fixed_rect.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {
namespace fixed_rect_test {

using Vexel::FixedRect;

::testing::AssertionResult Equals(const FixedRect& r, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
  // Returning an AssertionResult instead of a bool makes a failed EXPECT_TRUE print the four
  // actual edges.
  if (r == FixedRect(ulx, uly, lrx, lry)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.ulx << ", " << r.uly << ", " << r.lrx << ", " << r.lry << ")";
}

TEST(FixedRect, EmptyRectangleIsInvertedAndTakesTheFirstMerge) {
  FixedRect empty;
  EXPECT_TRUE(Equals(empty, INT_MAX, INT_MAX, INT_MIN, INT_MIN));
  EXPECT_TRUE(empty.isNull());
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.contains(0, 0));

  // The inverted extremes are neutral for minimum and maximum: min(INT_MAX, 4) is 4 and
  // max(INT_MIN, 8) is 8, so the first merge needs no special case.
  empty.merge(FixedRect(4, 4, 8, 8));
  EXPECT_TRUE(Equals(empty, 4, 4, 8, 8));
  // Merging the empty rectangle into a set one changes nothing.
  empty.merge(FixedRect());
  EXPECT_TRUE(Equals(empty, 4, 4, 8, 8));
  // Each edge is decided on its own: left -4 and right 20 come from the new rectangle, top 4 and
  // bottom 8 from the old one.
  empty.merge(FixedRect(-4, 6, 20, 7));
  EXPECT_TRUE(Equals(empty, -4, 4, 20, 8));
  empty.reset();
  EXPECT_TRUE(empty.isNull());
}

TEST(FixedRect, Operations) {
  struct Case {
    std::string what;
    std::function<bool()> check;
  };
  // The scaled rows depend on rounding twice. Edges go outward to whole pixels, are scaled, and go
  // outward again: a right edge of 5 becomes 2 pixels, then 4, which is 16. Scaling first would
  // give 10 and round to 12.
  const Case cases[] = {
      {"a zero-width rectangle is empty but not null",
       [] { FixedRect r(0, 0, 0, 10); return r.isEmpty() && !r.isNull() && r.contains(0, 5); }},
      {"contains takes both edges inclusive",
       [] { FixedRect r(4, 4, 8, 8); return r.contains(4, 4) && r.contains(8, 8) && !r.contains(9, 8) && !r.contains(4, 3); }},
      {"left of -1 floors to -1, ceils to 0",
       [] { FixedRect r(-1, 0, 0, 0); return r.left(false) == -1 && r.left(true) == 0; }},
      {"edges of 5: floor 1, ceil 2", [] { FixedRect r(5, 5, 5, 5); return r.right(false) == 1 && r.bottom(true) == 2 && r.top(false) == 1; }},
      {"width(true, true) of (1, 0, 5, 4) is 1", [] { return FixedRect(1, 0, 5, 4).width(true, true) == 1; }},
      {"height(false, false) of (0, 1, 0, 9) is 2", [] { return FixedRect(0, 1, 0, 9).height(false, false) == 2; }},
      {"0 to 1280 is 320 pixels", [] { return FixedRect(0, 0, 1280, 960).width(false, false) == 320; }},
      {"ceiled edges of the empty rectangle do not overflow",
       [] { FixedRect r; return r.left(true) == 0x20000000 && r.right(true) == -0x20000000; }},
      {"containsRect has no null test: it holds the empty rectangle",
       [] { FixedRect r(0, 0, 10, 10); return r.containsRect(FixedRect(2, 2, 8, 8)) && !r.containsRect(FixedRect(2, 2, 11, 8)) && r.containsRect(FixedRect()); }},
      {"intersection of disjoint rectangles is inverted and null",
       [] { FixedRect i = FixedRect(0, 0, 10, 10).intersection(FixedRect(20, 20, 30, 30)); return i == FixedRect(20, 20, 10, 10) && i.isNull(); }},
      {"intersection of overlapping rectangles",
       [] { return FixedRect(0, 0, 10, 10).intersection(FixedRect(5, -5, 30, 8)) == FixedRect(5, 0, 10, 8); }},
      {"intersection with a null rectangle is the empty rectangle",
       [] { return FixedRect(0, 0, 10, 10).intersection(FixedRect(5, 5, 4, 9)) == FixedRect(); }},
      {"scaled(2, 2) of (1, 1, 5, 5) is (0, 0, 16, 16)",
       [] { return FixedRect(1, 1, 5, 5).scaled(2.0f, 2.0f) == FixedRect(0, 0, 16, 16); }},
      {"scaled rounds left down and right up per axis",
       [] { return FixedRect(4, 8, 12, 16).scaled(1.5f, 0.5f) == FixedRect(4, 4, 20, 8); }},
      {"scaled keeps negative left edges floored",
       [] { return FixedRect(-5, 0, 4, 4).scaled(1.0f, 1.0f) == FixedRect(-8, 0, 4, 4); }},
  };
  for (const Case& c : cases) {
    // A failing row does not stop the loop, so the rows after it are still checked.
    EXPECT_TRUE(c.check()) << c.what;
  }
}

}  // namespace fixed_rect_test
}  // namespace
