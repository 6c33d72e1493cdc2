#pragma once
// Small operations on the records of a frame: the light accumulator of a projection and the
// estimate of one directional light from it, names of the draw-call attribute bits, a printf-style
// formatter, and the inspector's free-camera mouse control.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/shaders/display_records.h"

namespace Vexel {

class RSP;

struct LightSample {
  float direction[4];
  float colorSum[4];
  float weight;
};

// One light record of a projection (80 bytes): what a light preset holds and what the estimate gives.
struct ProjectionLight {
  float position[3];
  float direction[3];
  float diffuseColor[3];
  float values[4];
  float secondColor[3];
  uint32_t word0;
  float value4;
  uint32_t word1;
  uint32_t word2;
};
static_assert(sizeof(ProjectionLight) == 80);

// The RSP lights seen by a projection's draw calls.
struct LightAccumulator {
  std::vector<LightSample> samples;
  std::vector<LightSample> pointSamples;
  float ambientSum[4] = {};
  uint32_t ambientCount = 0;

  void clear() {
    samples.clear();
    pointSamples.clear();
    for (float& v : ambientSum) v = 0.0f;
    ambientCount = 0;
  }
  // Adds light record `slot` as ambient colour.
  void addRSPLight(const RSP& rsp, uint32_t slot);
  // Adds light record `slot` as a directional sample, weighted by its squared colour.
  void addLightSample(const RSP& rsp, uint32_t slot);
  // addLightSample, unless skipFlagged is set and the record is flagged (a point light).
  void addRSPLightIfNeeded(const RSP& rsp, uint32_t slot, bool skipFlagged);
};

ProjectionLight estimateDirectionalLight(const std::vector<LightSample>& samples, float colorScale, float distance);

// Label of a draw-call attribute bit ("Unknown" for bits without one).
const char* drawAttributeName(uint32_t index);
inline uint32_t isBitSet(uint32_t value, uint32_t n) { return (value >> n) & 1u; }
inline bool isNonZero(uint32_t value) { return value != 0; }

// printf-style formatting into a string; an encoding error gives an empty string.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list arguments);

// The debugger's free camera. While enabled, the frame pipeline draws the perspective projection
// whose index is `cameraIndex` with these matrices; the near and far planes set its speed.
struct FreeCamera {
  bool enabled = false;
  uint32_t cameraIndex = 0;
  Matrix view = Matrix::identity();
  Matrix inverseView{};
  Matrix projection{};
  float nearPlane = 1.0f;
  float farPlane = 1000.0f;
  float fovY = 0.75f;  // radians

  // What the editor reads of the input devices each frame.
  struct MouseInput {
    bool middleButton = false;     // middle mouse button down
    bool wantCaptureMouse = false; // an inspector window has the mouse
    bool leftCtrl = false;
    bool leftAlt = false;
    float mouse[2] = {};
    float displaySize[2] = {};
  };

  // Middle-button drag: pan, with Left Ctrl dolly, with Left Alt rotate. lastMouse always follows.
  static void processMouse(float lastMouse[2], FreeCamera& camera, const MouseInput& input);
};

// Matrix helpers of the free camera (row vectors).
Matrix multiplyMatrices(const Matrix& a, const Matrix& b);
Matrix translationMatrix(float x, float y, float z);
Matrix rotationMatrixX(float radians);
Matrix rotationMatrixY(float radians);
Matrix invertMatrix(const Matrix& m);

}  // namespace Vexel
