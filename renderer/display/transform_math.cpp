/*
 * Splits, decomposes, blends, rebuilds and measures 4x4 transforms, with a few numeric helpers
 * beside them. Points are row vectors: translation sits in row 3 and the perspective terms in
 * column 3. decomposeMatrix yields parts, interpolateDecomposed mixes two sets of them and
 * composeTransform multiplies a set back into a matrix, so the skew order, quaternion signs and
 * scale convention of the first and last must stay matched. The functions share no state; the
 * random generator's state belongs to its caller.
 */
#include "renderer/display/transform_math.h"

#include <algorithm>
#include <cmath>

namespace Vexel {

// The comparison is exact, so a fourth column that is off by rounding, or holds NaN, does not
// count as affine.
bool isAffineMatrix(const Matrix& m) {
  return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

bool isIdentityMatrix(const Matrix& m) {
  const Matrix id = Matrix::identity();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      if (m.m[i][j] != id.m[i][j]) return false;
  return true;
}

// A plain perspective matrix has 0 in this element and an affine one has 1; the split is meant for
// a value that is neither, as a view multiplied into a perspective projection can leave there.
bool isProjectionSplittable(const Matrix& m) {
  return std::fabs(m.m[3][3]) >= 1e-6f && std::fabs(1.0f - m.m[3][3]) >= 1e-6f;
}

// Solves m = view * projection for a projection whose fourth column is (0, 0, -1, 0). That makes
// column 3 of m the negated third column of the view, from which the other terms follow.
void splitProjectionMatrix(const Matrix& m, Matrix& view, Matrix& projection) {
  Matrix v = Matrix::identity();
  Matrix p = Matrix::identity();
  p.m[2][3] = -1.0f;
  p.m[3][3] = 0.0f;
  for (int i = 0; i < 4; i++) v.m[i][2] = -m.m[i][3];
  // Row 0 of the view has no translation term, so this ratio isolates the depth scale. When
  // m[0][3] is 0 the division is not finite and the fallback below returns m whole as the
  // projection.
  p.m[2][2] = m.m[0][2] / v.m[0][2];
  p.m[3][2] = m.m[3][2] - p.m[2][2] * v.m[3][2];
  // The view's rotation columns have unit length, so the length of a column of m is the
  // projection's scale. A column (3, 0, 4) gives 5 and leaves (0.6, 0, 0.8).
  const float sx = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[1][0] * m.m[1][0] + m.m[2][0] * m.m[2][0]);
  const float sy = std::sqrt(m.m[0][1] * m.m[0][1] + m.m[1][1] * m.m[1][1] + m.m[2][1] * m.m[2][1]);
  p.m[0][0] = sx;
  p.m[1][1] = sy;
  for (int i = 0; i < 4; i++) {
    v.m[i][0] = m.m[i][0] / sx;
    v.m[i][1] = m.m[i][1] / sy;
  }
  // A zero divisor gives NaN or infinity; neither part is usable then.
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      if (!std::isfinite(v.m[i][j]) || !std::isfinite(p.m[i][j])) {
        view = Matrix::identity();
        projection = m;
        return;
      }
    }
  }
  view = v;
  projection = p;
}

// Undoes composeTransform: perspective is removed first, then translation, scale and skew, and
// what is left becomes a quaternion. `valid` is set only at the end, so the early returns hand
// back a default result.
DecomposedTransform decomposeMatrix(const Matrix& input) {
  constexpr float kEpsilon = 1.1920929e-7f;
  DecomposedTransform out{};
  if (std::fabs(input.m[3][3]) < kEpsilon) return out;
  Matrix m = input;
  const float w = m.m[3][3];
  for (auto& row : m.m)
    for (float& e : row) e /= w;
  Matrix persp = m;
  persp.m[0][3] = persp.m[1][3] = persp.m[2][3] = 0.0f;
  persp.m[3][3] = 1.0f;
  const Matrix inv = invertMatrix(persp);
  float det = 0.0f;
  {
    const float(*a)[4] = persp.m;
    det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  }
  // With the fourth column cleared, the 3x3 determinant is that of the whole matrix. It measures
  // volume, so a uniform scale of 0.001, with determinant 1e-9, is also turned down.
  if (std::fabs(det) < kEpsilon) return DecomposedTransform{};
  if (std::fabs(m.m[0][3]) > kEpsilon || std::fabs(m.m[1][3]) > kEpsilon || std::fabs(m.m[2][3]) > kEpsilon) {
    const float r[4] = {m.m[0][3], m.m[1][3], m.m[2][3], m.m[3][3]};
    // r times the transposed inverse.
    for (int j = 0; j < 4; j++) {
      float sum = 0.0f;
      for (int k = 0; k < 4; k++) sum += r[k] * inv.m[j][k];
      out.perspective[j] = sum;
    }
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
  } else {
    out.perspective[3] = 1.0f;
  }
  for (int k = 0; k < 4; k++) out.translation[k] = m.m[3][k];
  float r[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r[i][j] = m.m[i][j];
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto length = [&](const float* a) { return std::sqrt(dot(a, a)); };
  // Gram-Schmidt over the rows: each row loses its part along the earlier axes, which becomes
  // skew, and its remaining length becomes scale. Rows (2, 0, 0) and (3, 4, 0) give scales 2 and 4
  // and skew[2] = 3 / 4 = 0.75. The order matters, as each step needs the earlier rows already
  // normalized.
  out.scale[0] = length(r[0]);
  for (float& e : r[0]) e /= out.scale[0];
  out.skew[2] = dot(r[0], r[1]);
  for (int j = 0; j < 3; j++) r[1][j] -= out.skew[2] * r[0][j];
  out.scale[1] = length(r[1]);
  for (float& e : r[1]) e /= out.scale[1];
  out.skew[2] /= out.scale[1];
  out.skew[1] = dot(r[0], r[2]);
  for (int j = 0; j < 3; j++) r[2][j] -= out.skew[1] * r[0][j];
  out.skew[0] = dot(r[1], r[2]);
  for (int j = 0; j < 3; j++) r[2][j] -= out.skew[0] * r[1][j];
  out.scale[2] = length(r[2]);
  for (float& e : r[2]) e /= out.scale[2];
  out.skew[1] /= out.scale[2];
  out.skew[0] /= out.scale[2];
  const float cross[3] = {r[1][1] * r[2][2] - r[1][2] * r[2][1], r[1][2] * r[2][0] - r[1][0] * r[2][2],
                          r[1][0] * r[2][1] - r[1][1] * r[2][0]};
  // A quaternion cannot hold a mirror, so a left-handed basis is negated whole and the signs move
  // to the scale. For diag(-1, 1, 1) the scale becomes (-1, -1, -1) and the rows diag(1, -1, -1),
  // a half turn about x.
  if (dot(r[0], cross) < 0.0f) {
    for (int i = 0; i < 3; i++) {
      out.scale[i] = -out.scale[i];
      for (float& e : r[i]) e = -e;
    }
  }
  float* q = out.rotation;
  const float trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f);
    q[3] = s * 0.5f;
    s = 0.5f / s;
    q[0] = s * (r[1][2] - r[2][1]);
    q[1] = s * (r[2][0] - r[0][2]);
    q[2] = s * (r[0][1] - r[1][0]);
  } else {
    // Starts from the largest diagonal element, which keeps the square root, and so the divisor,
    // away from zero. For diag(1, -1, -1), i is 0, s is 2 and the quaternion is (1, 0, 0, 0).
    static const int next[3] = {1, 2, 0};
    int i = 0;
    if (r[1][1] > r[0][0]) i = 1;
    if (r[2][2] > r[i][i]) i = 2;
    const int j = next[i], k = next[j];
    float s = std::sqrt(r[i][i] - r[j][j] - r[k][k] + 1.0f);
    q[i] = s * 0.5f;
    s = 0.5f / s;
    q[j] = s * (r[i][j] + r[j][i]);
    q[k] = s * (r[i][k] + r[k][i]);
    q[3] = s * (r[j][k] - r[k][j]);
  }
  out.valid = true;
  return out;
}

// Each new factor becomes the left operand, so a row vector meets scale first, then skew,
// rotation, translation and perspective. The fourth elements of scale, skew and translation are
// not read, but perspective[3] lands in m[3][3].
Matrix composeTransform(const float rotation[4], const float scale[4], const float skew[4], const float translation[4],
                        const float perspective[4]) {
  Matrix m = Matrix::identity();
  for (int i = 0; i < 4; i++) m.m[i][3] = perspective[i];
  Matrix t = Matrix::identity();
  for (int k = 0; k < 3; k++) t.m[3][k] = translation[k];
  m = multiplyMatrices(t, m);
  const float x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
  Matrix r = Matrix::identity();
  r.m[0][0] = 1 - 2 * (y * y + z * z), r.m[0][1] = 2 * (x * y + w * z), r.m[0][2] = 2 * (x * z - w * y);
  r.m[1][0] = 2 * (x * y - w * z), r.m[1][1] = 1 - 2 * (x * x + z * z), r.m[1][2] = 2 * (y * z + w * x);
  r.m[2][0] = 2 * (x * z + w * y), r.m[2][1] = 2 * (y * z - w * x), r.m[2][2] = 1 - 2 * (x * x + y * y);
  m = multiplyMatrices(r, m);
  // skew[0], skew[1] and skew[2] go to elements [2][1], [2][0] and [1][0]. Applying them in this
  // order leaves no cross terms between them, which is what decomposeMatrix measured.
  const int rows[3] = {2, 2, 1}, cols[3] = {1, 0, 0};
  for (int k = 0; k < 3; k++) {
    if (std::fabs(skew[k]) > 0.0f) {
      Matrix s = Matrix::identity();
      s.m[rows[k]][cols[k]] = skew[k];
      m = multiplyMatrices(s, m);
    }
  }
  for (int i = 0; i < 3; i++)
    for (float& e : m.m[i]) e *= scale[i];
  return m;
}

float approximateAcos(float x) {
  // Outside -1..1 the result is NaN, so callers clamp rounding errors first. Negative inputs use
  // acos(-x) = pi - acos(x).
  if (std::fabs(x) > 1.0f) return std::nanf("");
  const float t = std::fabs(x);
  const float p = 1.5707964f + t * (-0.21453293f + t * (0.087973088f + t * (-0.045130268f + t * (0.019467467f - 0.0043601324f * t))));
  const float r = p * std::sqrt(1.0f - t);
  return x >= 0.0f ? r : 3.14159265f - r;
}

float approximateSin(float x) {
  constexpr float kPi = 3.14159265f;
  // Removes whole turns, then folds the angle into -pi/2..pi/2, the range the polynomial serves,
  // by sin(pi - x) = sin(x). An input of 3 becomes about 0.1416.
  x -= 6.28318531f * std::nearbyint(x * 0.15915494f);
  if (x < -kPi / 2) x = -kPi - x;
  if (x > kPi / 2) x = kPi - x;
  const float x2 = x * x;
  return x * (1.0f + x2 * (-0.16665578f + x2 * (0.0083109383f - 0.00018447748f * x2)));
}

}  // namespace Vexel

namespace Vexel {

namespace {

float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

DecomposedTransform interpolateDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                          bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                          bool slerp) {
  // Parts that are not selected keep the values of b. The `valid` flags of the inputs are not
  // looked at.
  DecomposedTransform out = b;
  out.valid = true;
  auto blend3 = [&](const float* x, const float* y, float* to) {
    for (int k = 0; k < 3; ++k) to[k] = lerp(x[k], y[k], t);
    to[3] = x[3];
  };
  if (translation) blend3(a.translation, b.translation, out.translation);
  if (scale) blend3(a.scale, b.scale, out.scale);
  if (skew) blend3(a.skew, b.skew, out.skew);
  if (perspective) {
    for (int k = 0; k < 4; ++k) out.perspective[k] = lerp(a.perspective[k], b.perspective[k], t);
  }
  if (rotation) {
    float target[4];
    float d = 0.0f;
    for (int k = 0; k < 4; ++k) {
      target[k] = b.rotation[k];
      d += a.rotation[k] * b.rotation[k];
    }
    // q and -q are the same rotation, so b is negated when it lies in the opposite half, and the
    // blend takes the shorter way round.
    if (d <= 0.0f) {
      d = 0.0f;
      for (int k = 0; k < 4; ++k) {
        target[k] = -target[k];
        d += a.rotation[k] * target[k];
      }
    }
    float weight = t;
    if (slerp) {
      const float theta = approximateAcos(std::min(1.0f, std::max(-1.0f, d)));
      const float sinTheta = approximateSin(theta);
      // Equal rotations give an angle of 0; the weight then stays t instead of dividing by zero.
      if (sinTheta != 0.0f) weight = approximateSin(t * theta) / sinTheta;
    }
    float q[4];
    float lengthSquared = 0.0f;
    for (int k = 0; k < 4; ++k) {
      q[k] = lerp(a.rotation[k], target[k], weight);
      lengthSquared += q[k] * q[k];
    }
    const float length = std::sqrt(lengthSquared);
    for (int k = 0; k < 4; ++k) out.rotation[k] = length > 0.0f ? q[k] / length : q[k];
  }
  return out;
}

// Blends element by element, so rotated axes can shrink on the way: (1, 0, 0) and (-1, 0, 0) meet
// at zero halfway.
Matrix lerpMatrix(const Matrix& a, const Matrix& b, float t) {
  Matrix out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = lerp(a.m[i][j], b.m[i][j], t);
  return out;
}

// `rows` selects the upper 3x3 block, `translation` the first three elements of row 3, and
// `fourthColumn` column 3 of all rows. The rest comes from b.
Matrix lerpMatrixParts(const Matrix& a, const Matrix& b, bool translation, bool rows, bool fourthColumn, float t) {
  Matrix out = b;
  for (int i = 0; i < 4; ++i) {
    const bool blendRow = i < 3 ? rows : translation;
    if (blendRow) {
      for (int j = 0; j < 3; ++j) out.m[i][j] = lerp(a.m[i][j], b.m[i][j], t);
    }
    if (fourthColumn) out.m[i][3] = lerp(a.m[i][3], b.m[i][3], t);
  }
  return out;
}

float matrixDifference(const Matrix& a, const Matrix& b) {
  float sum = 0.0f;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum += std::fabs(a.m[i][j] - b.m[i][j]);
  return sum;
}

// Solves for the view distance at which clip z / w is -1; the far plane does the same for +1. With
// m[2][2] = -1.2222, m[3][2] = -22.222, m[2][3] = -1 and m[3][3] = 0 the two give about 10 and
// 100.
float projectionNearPlane(const Matrix& p) {
  return std::max((p.m[3][3] + p.m[3][2]) / (p.m[2][3] + p.m[2][2]), 1e-5f);
}

float projectionFarPlane(const Matrix& p) {
  return std::max((p.m[3][2] - p.m[3][3]) / (p.m[2][2] - p.m[2][3]), 1e-4f);
}

// m[1][1] is the cotangent of half the angle, so 1 with m[2][3] = -1 gives 90 degrees, in radians.
// An orthographic matrix, with m[2][3] = 0, gets the lower limit 0.01.
float projectionFovY(const Matrix& p) { return std::max(2.0f * std::atan(-p.m[2][3] / p.m[1][1]), 0.01f); }

// x is the weight of b and y that of c; a has 1 - x - y. For a (0, 0), b (4, 0), c (0, 4) and p
// (1, 2) the result is 0.25 and 0.5. The winding cancels out, but a triangle without area divides
// by zero.
Vector4 barycentricCoordinates2D(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c) {
  auto cross = [](float x0, float y0, float x1, float y1) { return x0 * y1 - y0 * x1; };
  const float bax = b.x - a.x, bay = b.y - a.y, cax = c.x - a.x, cay = c.y - a.y, pax = p.x - a.x, pay = p.y - a.y;
  const float area = cross(bax, bay, cax, cay);
  return {cross(pax, pay, cax, cay) / area, cross(bax, bay, pax, pay) / area, 0.0f, 0.0f};
}

// A linear congruential step that relies on unsigned wraparound. The low 24 bits fit a float
// exactly, so the result stays below 1; state 0 gives about 0.4334.
float nextRandomFloat(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state & 0xFFFFFFu) / 16777216.0f;
}

TransformComponents transformComponents(const Matrix& m) {
  TransformComponents out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = m.m[i][j];
  return out;
}

TransformComponents normalizeAxes(const TransformComponents& t) {
  TransformComponents out = t;
  for (auto& row : out.m) {
    const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    // An axis of zero length has no direction and stays zero rather than turning into NaN.
    if (length == 0.0f) continue;
    for (float& e : row) e /= length;
  }
  return out;
}

// For a pure rotation this is 1 + 2 cos(angle), so 3 means no turn; scaled axes need normalizeAxes
// first for that reading.
float matrixTrace3(const TransformComponents& t) { return t.m[0][0] + t.m[1][1] + t.m[2][2]; }

}  // namespace Vexel
