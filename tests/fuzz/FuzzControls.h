// The control bytes in front of a harness input: how the file after them is
// opened and which scene of it is rendered. The seed generator writes the
// same prefix.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fuzzing {

inline constexpr size_t kControlBytes = 8;

struct Controls {
  uint8_t mode = 0;        // bits 0-2: reader mode; bit 3: the whole extent
  int8_t level = 0;        // reduced into the levels the image allows
  uint8_t x = 0, y = 0;    // scene origin, in 256ths of the image at that level
  uint8_t width = 32;      // scene size in output pixels, 1..64
  uint8_t height = 32;
  uint8_t stripRows = 16;  // 1..64
  uint8_t target = 0;      // bits 0-1: buffer colour space, bits 2-3: sample type

  void write(uint8_t* out) const {
    const uint8_t bytes[kControlBytes] = {mode, static_cast<uint8_t>(level), x, y, width, height, stripRows, target};
    std::copy(bytes, bytes + kControlBytes, out);
  }
  static Controls read(const uint8_t* in) {
    Controls c;
    c.mode = in[0];
    c.level = static_cast<int8_t>(in[1]);
    c.x = in[2];
    c.y = in[3];
    c.width = in[4];
    c.height = in[5];
    c.stripRows = in[6];
    c.target = in[7];
    return c;
  }

  int32_t readerMode() const { return mode % 8; }
  // The scene is the image's whole extent at the level (as far as the
  // harness's buffers go), however large the file claims it is.
  bool wholeExtent() const { return (mode & 8) != 0; }
  int32_t sceneWidth() const { return width % 64 + 1; }
  int32_t sceneHeight() const { return height % 64 + 1; }
  int32_t rows() const { return stripRows % 64 + 1; }
  // A level in -levels..levels, as the plug-in object clamps it.
  int32_t levelWithin(int32_t levels) const {
    levels = std::clamp(levels, 0, 30);
    const int32_t span = 2 * levels + 1;
    return ((level % span) + span) % span - levels;
  }
  // Grey, RGB or CMYK buffers of 8-bit, 16-bit or float samples.
  int32_t colorSpace() const {
    static constexpr int32_t kSpaces[4] = {3, 0, 2, 3};
    return kSpaces[target & 3];
  }
  int32_t dataType() const {
    static constexpr int32_t kTypes[4] = {0, 1, 10, 0};
    return kTypes[(target >> 2) & 3];
  }
};

}  // namespace fuzzing
