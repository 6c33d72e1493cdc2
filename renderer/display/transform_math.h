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
