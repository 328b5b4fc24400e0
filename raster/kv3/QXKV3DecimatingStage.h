// A stage in front of another that serves levels coarser than the coarsest
// one the source stores: it reads the source's scene at its coarsest level
// and keeps one pixel out of every 2^extra in each direction (the first of
// each run, so pixel (x, y) of the output is pixel (x * 2^extra, y * 2^extra)
// of the source's coarsest level), where extra is the number of levels
// asked for beyond the stored ones. At stored levels (and magnifications)
// every call passes through to the source.
//
// Source rows wait in a row queue between the source's strips and the
// stage's own; the queue never holds more than the source scene's rows plus
// one source strip, so a level far beyond the source's costs no more memory
// than its coarsest level. Every operation answers a status and throws
// nothing.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3RowFifo.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3DecimatingStage : public QXImageStage {
 public:
  // Shifts beyond this give the same pixels: no coordinate reaches 2^31.
  static constexpr int32_t kMaxShift = 31;

  // Over the source (not owned, outliving the stage), which stores
  // storedLevels levels; the strip height and the delegates are the
  // source's.
  QXKV3DecimatingStage(QXImageStage& source, int32_t storedLevels);
  ~QXKV3DecimatingStage() override;

  // Takes the source's strip height again; answers 0.
  int32_t initialise() override;
  int32_t mapToLevel(const QXRect& rect, int32_t level, QXRect* out) override;
  // Beyond the stored levels the rectangle must lie inside the image at the
  // level (2009 otherwise); the source gets the rectangle of the pixels the
  // output keeps, at its coarsest level.
  int32_t setScene(const QXRect& scene, int32_t level) override;
  int32_t getScene(QXRect* scene, int32_t* level) override;
  int32_t beginRead() override;
  bool hasMoreStrips() override;
  // 2001 when the source runs out of rows (or hands out a strip that does not
  // fit its scene), 2009 after the last strip.
  int32_t readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) override;
  int32_t endRead() override;

  int32_t width() override { return source_.width(); }
  int32_t height() override { return source_.height(); }
  int32_t levels() override { return source_.levels(); }
  int32_t bands() override { return source_.bands(); }
  int32_t bytesPerSample() override { return source_.bytesPerSample(); }
  uint8_t georeferencingFlags() override { return source_.georeferencingFlags(); }
  double xResolution() override { return source_.xResolution(); }
  double yResolution() override { return source_.yResolution(); }
  double xOrigin() override { return source_.xOrigin(); }
  double yOrigin() override { return source_.yOrigin(); }
  double xMaximum() override { return source_.xMaximum(); }
  double yMinimum() override { return source_.yMinimum(); }
  double geoWidth() override { return source_.geoWidth(); }
  double geoHeight() override { return source_.geoHeight(); }
  uint8_t hasPixelValue() override { return source_.hasPixelValue(); }
  int32_t georeferencingValue() override { return source_.georeferencingValue(); }
  uint8_t hasNoDataPixel() override { return source_.hasNoDataPixel(); }
  const QXKV3PixelValueRecord* noDataPixel() override { return source_.noDataPixel(); }

  // What a read of `columns` output columns at the level asks of the source
  // (its level and, at most, its columns) and holds itself beyond what the
  // source holds (the row queue and the output strip, at most; nothing at
  // stored levels, where every call passes through).
  struct Demand {
    int32_t sourceLevel = 0;
    int64_t sourceColumns = 0;
    uint64_t ownBytes = 0;
  };
  Demand demandFor(int32_t level, int64_t columns);

  // Levels asked for beyond the stored ones by the last scene (0 when none).
  int64_t extraLevels() const { return extra_; }
  // Rows the row queue holds room for (0 before the first decimated read).
  int64_t queueCapacity() const { return fifo_ ? fifo_->capacity() : 0; }

 private:
  // Rows the queue holds room for: two strips of source rows for one of
  // output rows, and never more than the source scene's rows and a strip.
  static int64_t queueRows(int64_t stripRows, int32_t shift, int64_t sourceRows);
  int32_t prepareQueue();
  int32_t fillQueue(int64_t rows);

  QXImageStage& source_;
  int32_t storedLevels_;
  QXRect scene_;
  int32_t level_ = 0;
  int64_t extra_ = 0;
  int32_t shift_ = 0;
  QXRect sourceScene_;
  int64_t pixelBytes_ = 0;
  int64_t outputStrips_ = 0;
  int64_t outputStripsRead_ = 0;
  std::unique_ptr<QXKV3RowFifo> fifo_;
  std::vector<uint8_t> output_;
};
