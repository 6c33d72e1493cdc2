#pragma once
// Small 4x4 float matrix library (row vectors: a point p maps to p x M).
#include "renderer/display/display_records.h"
#include "renderer/display/workload_helpers.h"  // multiplyMatrices, invertMatrix

namespace Vexel {

bool isAffineMatrix(const Matrix& m);
bool isIdentityMatrix(const Matrix& m);
bool isProjectionSplittable(const Matrix& m);
// Splits M, taken as a view matrix times a pure perspective projection, into the two. When any
// element of either part is not finite the split falls back to view = identity, projection = M.
void splitProjectionMatrix(const Matrix& m, Matrix& view, Matrix& projection);

}  // namespace Vexel

namespace Vexel {

struct DecomposedTransform {
  float rotation[4];  // quaternion x, y, z, w
  float scale[4];
  float skew[4];
  float translation[4];
  float perspective[4];
  bool valid;
};

// Unmatrix decomposition; a matrix with m(3,3) near 0 or a singular upper part fails (all 0).
DecomposedTransform decomposeMatrix(const Matrix& m);
Matrix composeTransform(const float rotation[4], const float scale[4], const float skew[4],
                        const float translation[4], const float perspective[4]);
// The polynomial forms used by rotation interpolation.
float approximateAcos(float x);
float approximateSin(float x);

}  // namespace Vexel
