/*
 * Turns raw RSP light records into weighted colour samples and reduces those to one
 * ProjectionLight; beside that it holds text and matrix helpers. A record goes through
 * addLightSample into the samples list, where equal directions merge, and estimateDirectionalLight
 * later reads such a list without changing it. The ambient sums are kept apart and play no part in
 * the estimate. Matrices act on row vectors, so the left factor of a product acts first;
 * processMouse relies on this and refreshes either view or inverseView from the other after each
 * change.
 */
#include "renderer/display/workload_helpers.h"

#include <cmath>
#include <cstdio>

#include "renderer/display/rsp.h"

namespace Vexel {

namespace {

// Byte k of a light record as the console lays it out (the record is held as host-order words).
uint8_t lightByte(const RSP& rsp, uint32_t slot, uint32_t k) { return rsp.lights[slot][k ^ 3]; }

// Slots 0 to 7 index the lights table, so the accumulator methods test the slot before their first
// lightByte call; a slot out of range is dropped silently.
bool validSlot(uint32_t slot) { return slot < 8; }

}  // namespace

void LightAccumulator::addRSPLight(const RSP& rsp, uint32_t slot) {
  if (!validSlot(slot)) return;
  for (uint32_t c = 0; c < 3; ++c) {
    ambientSum[c] += static_cast<float>(lightByte(rsp, slot, c)) / 255.0f;
  }
  ambientCount += 1;
}

void LightAccumulator::addLightSample(const RSP& rsp, uint32_t slot) {
  if (!validSlot(slot)) return;
  float color[3];
  float direction[3];
  for (uint32_t c = 0; c < 3; ++c) {
    color[c] = static_cast<float>(lightByte(rsp, slot, c)) / 255.0f;
    // Direction bytes are signed: 127 becomes 1.0, and -128 lands just past the end at about
    // -1.008. The vector is not normalised here.
    direction[c] = static_cast<float>(static_cast<int8_t>(lightByte(rsp, slot, 8 + c))) / 127.0f;
  }
  // Squaring favours bright lights: full white weighs 3.0, a grey of 51 only 0.12. Black weighs 0
  // and still makes a sample, which the estimate passes over.
  const float weight = color[0] * color[0] + color[1] * color[1] + color[2] * color[2];
  for (LightSample& sample : samples) {
    // Exact float comparison works because equal bytes go through the same division. colorSum
    // holds weight times colour, so dividing by weight later gives a weighted mean: reds of 1.0
    // and 0.6 from one direction sum to 1.216 with weight 1.36, a mean of about 0.89.
    if (sample.direction[0] == direction[0] && sample.direction[1] == direction[1] &&
        sample.direction[2] == direction[2]) {
      for (uint32_t c = 0; c < 3; ++c) sample.colorSum[c] += weight * color[c];
      sample.weight += weight;
      return;
    }
  }
  LightSample sample{};
  for (uint32_t c = 0; c < 3; ++c) {
    sample.direction[c] = direction[c];
    sample.colorSum[c] = weight * color[c];
  }
  sample.weight = weight;
  samples.push_back(sample);
}

void LightAccumulator::addRSPLightIfNeeded(const RSP& rsp, uint32_t slot, bool skipFlagged) {
  if (!validSlot(slot)) return;
  // Reads the record, so the slot test has to come first. With skipFlagged false a flagged record
  // is added like the others.
  if (skipFlagged && lightByte(rsp, slot, 3) != 0) return;
  addLightSample(rsp, slot);
}

// Takes the single heaviest sample rather than blending directions; on a tie the earlier one
// stays. With no sample of positive weight the fixed direction and colour below are used.
ProjectionLight estimateDirectionalLight(const std::vector<LightSample>& samples, float colorScale, float distance) {
  const LightSample* pick = nullptr;
  for (const LightSample& sample : samples) {
    if (sample.weight > 0.0f && (pick == nullptr || sample.weight > pick->weight)) pick = &sample;
  }
  float d[3] = {0.5f, 1.0f, 0.0f};
  float c[3] = {0.8f, 0.7f, 0.6f};
  if (pick != nullptr) {
    for (int i = 0; i < 3; ++i) {
      d[i] = pick->direction[i];
      c[i] = pick->colorSum[i] / pick->weight;
    }
  }
  // Only the position uses the unit vector; the direction field keeps its raw length. The default
  // (0.5, 1, 0) has length 1.118, so distance 1000 puts the light near (447, 894, 0). A zero
  // direction gives the origin instead of a division by zero.
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  ProjectionLight light{};
  for (int i = 0; i < 3; ++i) {
    light.position[i] = (length > 0.0f ? d[i] / length : 0.0f) * distance;
    light.direction[i] = d[i];
    light.diffuseColor[i] = c[i] * colorScale;
    light.secondColor[i] = c[i] * colorScale * 0.5f;
  }
  light.values[0] = 99999997952.0f;
  light.values[1] = distance * 0.01f;
  light.values[2] = 1.0f;
  light.values[3] = 1.0f;
  light.word0 = 0;
  light.value4 = 1.0f;
  light.word1 = 0;
  light.word2 = 1;
  return light;
}

// Takes a bit number, as isBitSet does, not a mask: mask 0x20 is index 5, "Scissor". The results
// are string literals, so callers must not free them.
const char* drawAttributeName(uint32_t index) {
  switch (index) {
    case 0: return "Zero";
    case 1: return "UID";
    case 2: return "Tris";
    case 5: return "Scissor";
    case 7: return "Combine";
    case 8: return "Texture";
    case 9: return "OtherMode";
    case 11: return "GeometryMode";
    case 12: return "PrimColor";
    case 13: return "EnvColor";
    case 14: return "FogColor";
    case 15: return "FillColor";
    case 16: return "BlendColor";
    case 18: return "Lights";
    case 26: return "Extended";
    default: return "Unknown";
  }
}

std::string formatStringV(const char* format, va_list arguments) {
  va_list copy;
  // The measuring pass uses up the list it is given, so it works on a copy and leaves the caller's
  // list for the second pass.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null: "42" has
  // length 2 and writes 3 bytes.
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

std::string formatString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatStringV(format, arguments);
  va_end(arguments);
  return text;
}

// The result is built in a separate matrix, so callers may assign it back to one of the arguments.
Matrix multiplyMatrices(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  }
  return r;
}

Matrix translationMatrix(float x, float y, float z) {
  // Row vectors put the offset in the last row, not the last column.
  Matrix r = Matrix::identity();
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

// A positive angle turns +Y towards -Z: at a quarter turn the row vector (0, 1, 0) becomes (0, 0,
// -1).
Matrix rotationMatrixX(float radians) {
  Matrix r = Matrix::identity();
  const float c = std::cos(radians), s = std::sin(radians);
  r.m[1][1] = c;
  r.m[1][2] = -s;
  r.m[2][1] = s;
  r.m[2][2] = c;
  return r;
}

// A positive angle turns +X towards +Z.
Matrix rotationMatrixY(float radians) {
  Matrix r = Matrix::identity();
  const float c = std::cos(radians), s = std::sin(radians);
  r.m[0][0] = c;
  r.m[0][2] = s;
  r.m[2][0] = -s;
  r.m[2][2] = c;
  return r;
}

Matrix invertMatrix(const Matrix& m) {
  // Gauss-Jordan with partial pivoting; a singular matrix gives the identity.
  double a[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m.m[i][j];
      // The right half starts as the identity and goes through the same row steps as the left, so
      // it holds the inverse once the left half has become the identity.
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 4; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    }
    // The limit is absolute, so a matrix of very small scale, such as 1e-13 on an axis, also
    // counts as singular.
    if (std::fabs(a[pivot][col]) < 1e-12) return Matrix::identity();
    if (pivot != col) {
      for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[col][j]);
    }
    // Taken before the loop, which overwrites a[col][col] with 1; the factor f below is saved for
    // the same reason.
    const double inv = 1.0 / a[col][col];
    for (int j = 0; j < 8; ++j) a[col][j] *= inv;
    for (int row = 0; row < 4; ++row) {
      if (row == col) continue;
      const double f = a[row][col];
      if (f == 0.0) continue;
      for (int j = 0; j < 8; ++j) a[row][j] -= f * a[col][j];
    }
  }
  Matrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(a[i][j + 4]);
  }
  return r;
}

void FreeCamera::processMouse(float lastMouse[2], FreeCamera& camera, const MouseInput& input) {
  const bool active = input.middleButton && camera.enabled && !input.wantCaptureMouse;
  if (active && input.displaySize[0] > 0.0f && input.displaySize[1] > 0.0f) {
    const float dx = (input.mouse[0] - lastMouse[0]) / input.displaySize[0];
    const float dy = (input.mouse[1] - lastMouse[1]) / input.displaySize[1];
    // A drag across the whole window moves a fifth of the depth range: with planes 1 and 1000 that
    // is 199.8 units, so a tenth of the width pans 19.98.
    const float speed = (camera.farPlane - camera.nearPlane) / 5.0f;
    // Ctrl wins when both keys are held. The translation is the right factor, so it acts after the
    // view and moves along the camera's axes, not the world's.
    if (input.leftCtrl || !input.leftAlt) {
      const Matrix t = input.leftCtrl ? translationMatrix(0.0f, 0.0f, (dx + dy) * speed)
                                      : translationMatrix(dx * speed, -dy * speed, 0.0f);
      camera.view = multiplyMatrices(camera.view, t);
      camera.inverseView = invertMatrix(camera.view);
    } else {
      // A full-width drag turns 5 radians, a tenth of it 0.5. This branch starts from inverseView,
      // so that matrix must match view on entry.
      const Matrix yaw = rotationMatrixY(5.0f * dx);
      const Matrix pitch = rotationMatrixX(5.0f * dy);
      // The three basis rows (camera to world) turn: yaw about world Y, pitch about the camera's X.
      Matrix basis{};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) basis.m[i][j] = camera.inverseView.m[i][j];
      }
      basis.m[3][3] = 1.0f;
      const Matrix turned = multiplyMatrices(pitch, multiplyMatrices(basis, yaw));
      // Only the 3x3 part is written back; the last row, the camera's position, stays, so the
      // camera turns on the spot.
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) camera.inverseView.m[i][j] = turned.m[i][j];
      }
      camera.view = invertMatrix(camera.inverseView);
    }
  }
  // Updated even without a drag, so the first step of the next drag starts at the current pointer
  // instead of jumping.
  lastMouse[0] = input.mouse[0];
  lastMouse[1] = input.mouse[1];
}

}  // namespace Vexel
