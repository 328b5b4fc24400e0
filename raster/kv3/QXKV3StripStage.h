// The last link of the single-image chain: reads a scene of one image at one
// level strip by strip (16 rows unless set otherwise), as pixel-interleaved
// samples of the image's sample type. For every read it makes a region
// decoder over the scene's rectangle; the decode manager and its band
// buffers live as long as the stage, so a read reuses what the last one
// allocated. The image's properties are forwarded from the image
// information.
//
// Scene coordinates are those of the reader: the image's valid area (its
// crop rectangle, or the whole image) carried to the level, its first
// corner at (0, 0). Negative levels magnify: the synthesis runs further
// with zero detail bands.
#pragma once

#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3RegionDecoder.h"

#include <cstdint>
#include <memory>

class QXKV3BlockSource;
class QXKV3DataSource;
class QXKV3Geometry;
class QXKV3ImageInfo;
class QXKV3SubblockDecodeManager;

class QXKV3StripStage : public QXImageStage {
 public:
  static constexpr uint32_t kStripRows = 16;

  QXKV3StripStage(QXKV3DataSource& source, QXProgressDelegate* progress, QXInterruptDelegate* interrupt);
  ~QXKV3StripStage() override;

  // Needs the block source (setBlockSource) first; answers 0, or 2010
  // without it.
  int32_t initialise() override;
  // The rectangle (level 0, scene coordinates) at the level, clipped to the
  // image there; 2009 when it is not inside the image, when the level is
  // beyond the image's or the result leaves the 32-bit range.
  int32_t mapToLevel(const QXRect& rect, int32_t level, QXRect* out) override;
  int32_t setScene(const QXRect& scene, int32_t level) override;
  int32_t getScene(QXRect* scene, int32_t* level) override;
  int32_t beginRead() override;
  bool hasMoreStrips() override { return stripsRead_ < stripCount_; }
  int32_t readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) override;
  int32_t endRead() override;

  int32_t width() override;
  int32_t height() override;
  int32_t levels() override;
  int32_t bands() override;
  int32_t bytesPerSample() override;
  uint8_t georeferencingFlags() override;
  double xResolution() override;
  double yResolution() override;
  double xOrigin() override;
  double yOrigin() override;
  double xMaximum() override;
  double yMinimum() override;
  double geoWidth() override;
  double geoHeight() override;
  uint8_t hasPixelValue() override;
  int32_t georeferencingValue() override;
  uint8_t hasNoDataPixel() override;
  const QXKV3PixelValueRecord* noDataPixel() override;

  // The widest scene whose working memory (band buffers, synthesis lines,
  // strip buffers) stays within `budget` bytes at the level (at least 1).
  int64_t widestScene(int32_t level, uint64_t budget) const;
  // The working memory a scene of `width` columns takes at the level, by
  // the same count.
  uint64_t workingBytesFor(int32_t level, int64_t width) const;
  // Working memory held now (for tests and the benchmark).
  uint64_t workingBytes() const;
  // The decode manager (null before initialise).
  QXKV3SubblockDecodeManager* decodeManager() const { return manager_.get(); }

 protected:
  void setBlockSource(std::unique_ptr<QXKV3BlockSource> blocks);
  QXKV3DataSource& source_;

 private:
  struct LevelArea {
    int64_t levelWidth = 0, levelHeight = 0;  // the whole image's
    int64_t x0 = 0, y0 = 0;                   // the valid area's first corner
    int64_t width = 0, height = 0;            // the valid area's size
  };
  // The working memory of a read at a level: a fixed part and a part per
  // scene column.
  struct ColumnCost {
    uint64_t fixed = 0, perColumn = 0;
  };
  ColumnCost columnCost(int32_t level) const;
  int32_t areaAt(int32_t level, LevelArea* area) const;
  int32_t levelSetUp();
  void dropDecoder();

  QXKV3ImageInfo& info_;
  const QXKV3Geometry* record_ = nullptr;
  std::unique_ptr<QXKV3BlockSource> blocks_;
  std::unique_ptr<QXKV3SubblockDecodeManager> manager_;
  bool cmyk_ = false;
  int32_t decodingMode_ = 0;
  std::unique_ptr<QXKV3RegionDecoder> decoder_;
  QXRect scene_{0, 0, -1, -1};
  int32_t sceneLevel_ = 0;
  LevelArea area_;
  QXRect region_{0, 0, -1, -1};  // scene coordinates
  int64_t stripCount_ = 0;
  int64_t stripsRead_ = 0;
};
