// Decodes a rectangle of one KV3 image at one level into pixel-interleaved
// samples, strip by strip: the synthesis makes rows in pairs aligned to even
// rows, the CMYK clamp runs on them, and every sample is clamped to the
// image's range and to the output type's, then packed. A row decoded
// beyond a strip waits at the start of the output buffer for the next one.
#pragma once

#include "raster/framework/scene/QXRect.h"
#include "raster/kv3/QXKV3Synthesis.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3BandRowSource;

class QXKV3RegionDecoder {
 public:
  struct Config {
    bool cmyk = false;
    int32_t storedTransform = 1;  // the record's transform code (for the CMYK clamp)
    int32_t minValue = 0;
    int32_t maxValue = 255;
    int32_t outputType = 5;       // 5 unsigned 8-bit, 7 unsigned 16-bit, 8 signed 16-bit
  };

  // The region (inclusive, at the decoded level, whose size is levelWidth
  // x levelHeight), the levels to synthesise, the band count and the source
  // of subband rows (not owned). status() is 2009 when the synthesis cannot
  // be built.
  QXKV3RegionDecoder(const QXRect& region, uint32_t levels, uint32_t levelWidth, uint32_t levelHeight, uint16_t bands,
                     QXKV3BandRowSource& source, const Config& config);

  int32_t status() const { return status_; }

  // Row pairs and the output buffer for strips of up to stripHeight rows,
  // reusing what the buffers already hold; 2014 for an output type without
  // a packing, 3001 when the buffers cannot be had.
  int32_t allocate(uint32_t stripHeight);
  // Decodes the region's first row, and its second when the first is even.
  int32_t decodeFirstRows();
  // Rows y0..y1 (level coordinates, in order, each strip starting where the
  // last ended): out points at their samples, rows of region width.
  int32_t decodeStrip(int32_t y0, int32_t y1, const uint8_t** out);

  uint32_t bytesPerSample() const { return sampleBytes_; }
  uint64_t rowBytes() const { return rowBytes_; }
  // Bytes the strip buffers and the output buffer hold on to.
  uint64_t workingBytes() const;
  // What allocate would need for a region of the given width.
  static uint64_t bufferBytes(uint64_t width, uint16_t bands, uint32_t stripHeight, uint32_t sampleBytes);
  static uint32_t sampleBytesOf(int32_t outputType);

 private:
  int32_t decodeRows(uint32_t count);
  void pack(uint32_t count, uint8_t* to);

  int32_t status_ = 2015;
  QXRect region_;
  uint32_t width_;
  uint16_t bands_;
  Config config_;
  uint32_t sampleBytes_ = 1;
  uint64_t rowBytes_ = 0;
  std::unique_ptr<QXKV3Synthesis> synthesis_;
  std::vector<int32_t> pair_;
  std::vector<int32_t*> pairPlanes_;
  std::vector<uint8_t> output_;
  uint64_t outputRows_ = 0;
  int32_t lastDecoded_ = 0;  // the last row in the output buffer
  uint32_t held_ = 0;         // rows in the output buffer, from its start
  int32_t nextRow_ = 0;       // the first row of the next strip
};
