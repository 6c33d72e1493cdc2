#pragma once
// Small 4x4 float matrix library (row vectors: a point p maps to p x M).
#include <cstdint>

#include "renderer/shaders/display_records.h"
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

// Blends two decompositions by t. Parts whose flag is false are b's; translation, scale and skew
// blend x, y, z (w stays a's), perspective all four lanes. Rotation takes the short way round and
// blends with one weight: t, or with slerp the slerp curve's weight, then is normalised.
DecomposedTransform interpolateDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                          bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                          bool slerp);
Matrix lerpMatrix(const Matrix& a, const Matrix& b, float t);
// b, with x, y, z of rows 0-2 (rows), of row 3 (translation) and element 3 of every row
// (fourthColumn) blended from a.
Matrix lerpMatrixParts(const Matrix& a, const Matrix& b, bool translation, bool rows, bool fourthColumn, float t);
// Sum of the absolute differences of the 16 elements.
float matrixDifference(const Matrix& a, const Matrix& b);

// Near and far plane distances and the vertical field of view (radians) of a perspective
// projection, each kept above a small minimum.
float projectionNearPlane(const Matrix& p);
float projectionFarPlane(const Matrix& p);
float projectionFovY(const Matrix& p);

struct Vector4 {
  float x, y, z, w;
};
// (u, v, 0, 0) with p = a + u (b - a) + v (c - a), from x and y only. A degenerate triangle gives
// non-finite values, which callers reject.
Vector4 barycentricCoordinates2D(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c);

// Linear congruential generator: advances `state` and returns a float in [0, 1).
float nextRandomFloat(uint32_t& state);

// The upper 3 x 3 block of a matrix, each row with a fourth lane.
struct TransformComponents {
  float m[3][4];
};
// Rows 0-2 of m with x, y, z copied and the fourth lane 0.
TransformComponents transformComponents(const Matrix& m);
// Each row divided (all four lanes) by the length of its x, y, z; a zero row stays zero.
TransformComponents normalizeAxes(const TransformComponents& t);
float matrixTrace3(const TransformComponents& t);

}  // namespace Vexel
