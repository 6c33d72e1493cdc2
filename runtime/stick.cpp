// The stick conversion, built with the translated code's float flags: single-precision steps in
// a fixed order, so every machine gives the same bytes.
#include <cmath>

#include "runtime/controllers.h"
#include "runtime/float_convert.h"

namespace tessim {

StickPosition convert_stick(float x, float y) {
  const float m = std::fmin(1.0f, sqrtf(x * x + y * y));
  const float theta = atan2f(y, x);
  // The angle's distance from the nearest axis.
  float e = fmodf(theta + 6.2831855f, 1.5707964f);
  if (e > 0.7853982f) e = 1.5707964f - e;
  const float r = 82.0f * sinf(1.3941457f) / sinf(3.1415927f - e - 1.3941457f) * m;
  return {static_cast<int8_t>(quorl::trunc_w_s(cosf(theta) * r)),
          static_cast<int8_t>(quorl::trunc_w_s(sinf(theta) * r))};
}

}  // namespace tessim
