#include "renderer/display/transform_math.h"

#include <cmath>

namespace Vexel {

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

bool isProjectionSplittable(const Matrix& m) {
  return std::fabs(m.m[3][3]) >= 1e-6f && std::fabs(1.0f - m.m[3][3]) >= 1e-6f;
}

void splitProjectionMatrix(const Matrix& m, Matrix& view, Matrix& projection) {
  Matrix v = Matrix::identity();
  Matrix p = Matrix::identity();
  p.m[2][3] = -1.0f;
  p.m[3][3] = 0.0f;
  for (int i = 0; i < 4; i++) v.m[i][2] = -m.m[i][3];
  p.m[2][2] = m.m[0][2] / v.m[0][2];
  p.m[3][2] = m.m[3][2] - p.m[2][2] * v.m[3][2];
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
  if (std::fabs(x) > 1.0f) return std::nanf("");
  const float t = std::fabs(x);
  const float p = 1.5707964f + t * (-0.21453293f + t * (0.087973088f + t * (-0.045130268f + t * (0.019467467f - 0.0043601324f * t))));
  const float r = p * std::sqrt(1.0f - t);
  return x >= 0.0f ? r : 3.14159265f - r;
}

float approximateSin(float x) {
  constexpr float kPi = 3.14159265f;
  x -= 6.28318531f * std::nearbyint(x * 0.15915494f);
  if (x < -kPi / 2) x = -kPi - x;
  if (x > kPi / 2) x = kPi - x;
  const float x2 = x * x;
  return x * (1.0f + x2 * (-0.16665578f + x2 * (0.0083109383f - 0.00018447748f * x2)));
}

}  // namespace Vexel
