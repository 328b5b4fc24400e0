// Drives a render stage as the navigator does, into a buffer of our own.
#pragma once

#include "raster/framework/scene/QXRect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QXRenderStage;

namespace kv2test {

struct RenderTarget {
  int32_t colorSpace = 3;  // grey
  int32_t dataType = 0;    // 8-bit
  int32_t stripRows = 128;
  // One sample byte per band to fill the buffer with before the strips
  // arrive, or none (the memory starts as 0xEE bytes).
  const uint8_t* fill = nullptr;
  // Band order of the buffer's pixels (null: identity).
  const int32_t* bandMap = nullptr;
  // The range of the buffer's samples: [0, 2^bits - 1], or [0, 2^bits] for
  // floats.
  int32_t bitsPerSample = 8;
};

// Renders the scene (inclusive, at the level) into a fresh, unpadded buffer
// of its size: begin, render, end (end also when render throws, and the
// exception passes on). Answers the buffer's bytes.
std::vector<uint8_t> renderScene(QXRenderStage& stage, const QXRect& scene, int32_t level,
                                 const RenderTarget& target = {});

// Sample i of a float buffer.
float floatAt(const std::vector<uint8_t>& bytes, size_t i);

}  // namespace kv2test
