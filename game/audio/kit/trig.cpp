#include "game/audio/kit/trig.h"

#include <cmath>

#include "game/console_call.h"
#include "runtime/float_convert.h"

namespace game::kit {
namespace {

// The constants of one routine: four polynomial coefficients (doubles) followed by 1/pi and the
// high and low parts of pi, and the float it gives for huge arguments.
struct Constants {
  uint32_t coefficients;
  uint32_t zero;
};
constexpr Constants kCosConstants{0x800778E8, 0x80077920};
constexpr Constants kSinConstants{0x80077A88, 0x80077AC0};
constexpr uint32_t kNan = 0x80077930;  // float, both routines

// k of the argument: the eight exponent bits and the top fraction bit.
uint32_t reduction_class(float x) { return (float_bits(x) >> 22) & 0x1FF; }
constexpr uint32_t kBelowTwoPow28 = 310;

double coefficient(const uint8_t* rdram, const Constants& c, uint32_t n) { return rdd(rdram, c.coefficients + 8 * n); }
double inverse_pi(const uint8_t* rdram, const Constants& c) { return coefficient(rdram, c, 4); }
double pi_high(const uint8_t* rdram, const Constants& c) { return coefficient(rdram, c, 5); }
double pi_low(const uint8_t* rdram, const Constants& c) { return coefficient(rdram, c, 6); }

// d + d s p(s) with s = d^2 and p(s) = ((P4 s + P3) s + P2) s + P1.
double polynomial(const uint8_t* rdram, const Constants& c, double d) {
  const double s = d * d;
  const double p = ((coefficient(rdram, c, 3) * s + coefficient(rdram, c, 2)) * s + coefficient(rdram, c, 1)) * s +
                   coefficient(rdram, c, 0);
  return d + (d * s) * p;
}

// The nearest whole number of half turns, halves rounded away from zero.
int32_t round_away(double n0) { return quorl::trunc_w_d(n0 >= 0 ? n0 + 0.5 : n0 - 0.5); }

float out_of_range(const uint8_t* rdram, const Constants& c, float x) {
  return std::isnan(x) ? rdf(rdram, kNan) : rdf(rdram, c.zero);
}

// The result of a reduced argument: negated for an odd number of half turns.
float with_turns(double r, int32_t n) {
  const float f = static_cast<float>(r);
  return (n & 1) != 0 ? -f : f;
}

}  // namespace

void cosf(uint8_t* rdram, quorl_context* ctx) {
  const float x = quorl::fpr_f32(ctx, 12);
  const Constants& c = kCosConstants;
  float result;
  if (reduction_class(x) < kBelowTwoPow28) {
    double d = std::fabs(static_cast<double>(x));
    const int32_t n = round_away(d * inverse_pi(rdram, c) + 0.5);
    const double half_turns = static_cast<double>(n) - 0.5;
    d = d - half_turns * pi_high(rdram, c);
    d = d - half_turns * pi_low(rdram, c);
    result = with_turns(polynomial(rdram, c, d), n);
  } else {
    result = out_of_range(rdram, c, x);
  }
  quorl::set_fpr_f32(ctx, 0, result);
}

void sinf(uint8_t* rdram, quorl_context* ctx) {
  const float x = quorl::fpr_f32(ctx, 12);
  const Constants& c = kSinConstants;
  const uint32_t k = reduction_class(x);
  float result;
  if (k < 230) {  // below 2^-12
    result = x;
  } else if (k < 255) {  // below 1.5
    result = static_cast<float>(polynomial(rdram, c, static_cast<double>(x)));
  } else if (k < kBelowTwoPow28) {
    double d = static_cast<double>(x);
    const int32_t n = round_away(d * inverse_pi(rdram, c));
    const double turns = static_cast<double>(n);
    d = d - turns * pi_high(rdram, c) - turns * pi_low(rdram, c);
    result = with_turns(polynomial(rdram, c, d), n);
  } else {
    result = out_of_range(rdram, c, x);
  }
  quorl::set_fpr_f32(ctx, 0, result);
}

void sqrtf(uint8_t*, quorl_context* ctx) { quorl::set_fpr_f32(ctx, 0, std::sqrt(quorl::fpr_f32(ctx, 12))); }

}  // namespace game::kit
