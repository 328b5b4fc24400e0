// The interface every pixel conversion meets: a converter reads the samples
// of one buffer (colour space, sample type, layout) and writes those of
// another. Whoever obtains a converter owns it and deletes it.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

class QXPixelProps;
class QXColorMap;

// A dynamic-range window of FLT_MAX (exactly these bits) is unset; a level
// of 0 is.
inline bool isUnsetWindow(float window) {
  const float unset = FLT_MAX;
  return std::memcmp(&window, &unset, sizeof window) == 0;
}

class QXPixelConverter {
 public:
  QXPixelConverter() = default;
  QXPixelConverter(const QXPixelConverter&) = delete;
  QXPixelConverter& operator=(const QXPixelConverter&) = delete;
  virtual ~QXPixelConverter() = default;

  // The buffer to write: first sample of the first row, width and height in
  // pixels, bytes from one row to the next, and the buffer's layout. Nothing
  // is checked until convert.
  virtual void setDestination(void* data, int32_t width, int32_t height, int32_t rowStride,
                              const QXPixelProps& props) = 0;
  // An indexed destination: the converter keeps its own copy of the map.
  virtual void setDestinationColorMap(const QXColorMap& map) = 0;
  // The buffer to read; the same arguments as setDestination.
  virtual void setSource(const void* data, int32_t width, int32_t height, int32_t rowStride,
                         const QXPixelProps& props) = 0;
  // An indexed source: copy kept.
  virtual void setSourceColorMap(const QXColorMap& map) = 0;
  // Dynamic-range window width and centre of each side. FLT_MAX leaves a
  // window unset, 0 a level. They take effect at the next convert.
  virtual void setSourceWindow(float window) = 0;
  virtual void setSourceLevel(float level) = 0;
  virtual void setDestinationWindow(float window) = 0;
  virtual void setDestinationLevel(float level) = 0;
  // Converts min(heights) rows of min(widths) pixels, top left first.
  // Failures are thrown as QXUtilException; nothing is written before the
  // checks have passed.
  virtual void convert() = 0;
};
