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

}  // namespace Vexel
