/*
 * Decodes a scene of one image at one level into strips. initialise builds the decode manager from
 * the block source and the image record; setScene derives area_ and region_ through levelSetUp;
 * beginRead makes a region decoder and readStrip walks it downwards until stripsRead_ reaches
 * stripCount_. region_ is relative to the valid area, while the decoder works on the whole level,
 * so area_'s corner is added wherever rows or rectangles are passed to it. A failed decode drops
 * the decoder, and further strips are then refused until the next beginRead.
 */
#include "raster/kv3/QXKV3StripStage.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3SubblockDecodeManager.h"
#include "raster/kv3/QXKV3SubblockSource.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr int64_t kMaxCoordinate = std::numeric_limits<int32_t>::max();
constexpr int32_t kCmykSpace = 11;

bool isEmpty(const QXRect& r) { return r.width() <= 0 || r.height() <= 0; }

// v at the level: halved rounding up per coarser level, doubled per finer
// one; -1 when it leaves the coordinate range.
int64_t sizeAt(int64_t v, int32_t level) {
  if (level >= 0) {
    // The cap keeps the shift defined for 64 bits. A size of 1001 at level 2 gives (1001 + 3) >> 2
    // = 251.
    const int32_t s = std::min(level, 62);
    return (v + (int64_t{1} << s) - 1) >> s;
  }
  // Up to 31 places, a 32-bit value shifted left still fits 64 bits, so the range check below sees
  // the true result.
  if (-static_cast<int64_t>(level) > 31) return -1;
  const int64_t r = v << -level;
  return r > kMaxCoordinate ? -1 : r;
}

// A first corner at the level: rounded down when coarser.
int64_t cornerAt(int64_t v, int32_t level) {
  // 1001 at level 2 gives 250, where sizeAt gives 251.
  if (level >= 0) return v >> std::min(level, 62);
  if (-static_cast<int64_t>(level) > 31) return -1;
  const int64_t r = v << -level;
  return r > kMaxCoordinate ? -1 : r;
}

}  // namespace

QXKV3StripStage::QXKV3StripStage(QXKV3DataSource& source, QXProgressDelegate* progress, QXInterruptDelegate* interrupt)
    : QXImageStage(kStripRows, progress, interrupt), source_(source), info_(source.imageInfo()) {}

QXKV3StripStage::~QXKV3StripStage() {
  // Users go before what they use: the decoder was made over the manager, and the manager over the
  // block source.
  decoder_.reset();
  manager_.reset();
  blocks_.reset();
}

void QXKV3StripStage::setBlockSource(std::unique_ptr<QXKV3BlockSource> blocks) { blocks_ = std::move(blocks); }

int32_t QXKV3StripStage::initialise() {
  record_ = info_.imageRecord();
  if (!blocks_ || !record_) return QXError::kKV3Absent;
  cmyk_ = record_->colorSpaceCode() == kCmykSpace;
  // Mode 1 is the one beginRead goes on with. Other kinds, and region mode 1, still initialise
  // without error and are refused there with kKV3BadKind.
  decodingMode_ = record_->codingKind() == 0 ? 1 : 0;
  if (record_->regionMode() == 1) decodingMode_ = 3;
  try {
    manager_ = std::make_unique<QXKV3SubblockDecodeManager>(*record_, *blocks_, interruptDelegate());
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  return 0;
}

// Computes the level's full size and the valid area within it. Only the upper level limit is
// tested directly; levels below -31 make the helpers answer -1 and are refused with the other
// out-of-range results.
int32_t QXKV3StripStage::areaAt(int32_t level, LevelArea* area) const {
  if (!record_) return QXError::kKV3Absent;
  if (level > record_->levels()) return QXError::kKV3NotFound;
  const QXRect& valid = record_->extent();
  area->levelWidth = sizeAt(record_->width(), level);
  area->levelHeight = sizeAt(record_->height(), level);
  area->x0 = cornerAt(valid.x0, level);
  area->y0 = cornerAt(valid.y0, level);
  const int64_t w = sizeAt(valid.width(), level), h = sizeAt(valid.height(), level);
  if (area->levelWidth < 0 || area->levelHeight < 0 || area->x0 < 0 || area->y0 < 0 || w < 0 || h < 0)
    return QXError::kKV3NotFound;
  // An extent reaching past the image is cut back to it: at level 0, corner 90 and width 20 in an
  // image 100 wide leave 10 columns.
  area->width = std::min(w, area->levelWidth - area->x0);
  area->height = std::min(h, area->levelHeight - area->y0);
  if (area->width <= 0 || area->height <= 0) return QXError::kKV3NotFound;
  return 0;
}

// Corners are inclusive and relative to the valid area. A null out turns the call into a mere
// check.
int32_t QXKV3StripStage::mapToLevel(const QXRect& rect, int32_t level, QXRect* out) {
  LevelArea area;
  const int32_t status = areaAt(level, &area);
  if (status != 0) return status;
  const int64_t w = info_.width(), h = info_.height();
  if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 < rect.x0 || rect.y1 < rect.y0 || rect.x1 >= w || rect.y1 >= h)
    return QXError::kKV3NotFound;
  // First corners round down, second corners up (coarser); a second corner
  // on the last column or row stays on the last one (finer).
  auto second = [&](int64_t v, int64_t size, int64_t levelSize) -> int64_t {
    // At level 1 of an image 1000 wide, the last column 999 becomes 500, which the clipping below
    // brings back to 499.
    if (level >= 0) return (v + (int64_t{1} << std::min(level, 62)) - 1) >> std::min(level, 62);
    // Column 9 at level -1 covers 18 and 19, so the second corner is 19. The shift is defined
    // because areaAt has already refused levels below -31.
    return v + 1 == size ? levelSize - 1 : ((v + 1) << -level) - 1;
  };
  const int64_t x0 = cornerAt(rect.x0, level), y0 = cornerAt(rect.y0, level);
  const int64_t x1 = std::min(second(rect.x1, w, area.width), area.width - 1);
  const int64_t y1 = std::min(second(rect.y1, h, area.height), area.height - 1);
  if (x0 < 0 || y0 < 0 || x0 > x1 || y0 > y1) return QXError::kKV3NotFound;
  if (out)
    *out = QXRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                  static_cast<int32_t>(y1)};
  return 0;
}

// The scene is stored before it is checked, so getScene returns it even when the status is an
// error.
int32_t QXKV3StripStage::setScene(const QXRect& scene, int32_t level) {
  scene_ = scene;
  sceneLevel_ = level;
  return levelSetUp();
}

int32_t QXKV3StripStage::getScene(QXRect* scene, int32_t* level) {
  if (scene) *scene = scene_;
  if (level) *level = sceneLevel_;
  return 0;
}

int32_t QXKV3StripStage::levelSetUp() {
  // The crop byte is 0 for every image the image information opens: the
  // effective level is the scene's.
  int32_t status = areaAt(sceneLevel_, &area_);
  if (status != 0) return status;
  if (record_->regionMode() != 0 && record_->regionMode() != 1) return QXError::kKV3Absent;
  const QXRect image{0, 0, static_cast<int32_t>(area_.width - 1), static_cast<int32_t>(area_.height - 1)};
  // A scene outside the image is not an error here; it leaves the one empty form of region_, which
  // beginRead refuses.
  region_ = isEmpty(scene_) ? QXRect{0, 0, -1, -1} : scene_.intersect(image);
  if (isEmpty(region_)) region_ = QXRect{0, 0, -1, -1};
  return 0;
}

void QXKV3StripStage::dropDecoder() { decoder_.reset(); }

QXKV3StripStage::ColumnCost QXKV3StripStage::columnCost(int32_t level) const {
  if (!record_) return ColumnCost{};
  const uint64_t bands = record_->bands();
  const uint64_t sampleBytes = std::max<uint64_t>(1, QXKV3RegionDecoder::sampleBytesOf(record_->sampleFormat()));
  const uint64_t b = record_->blockSize();
  // Magnified levels are counted with the level 0 height, as sizeAt may answer -1 for them.
  const uint64_t levelHeight = static_cast<uint64_t>(std::max<int64_t>(1, sizeAt(record_->height(), std::max(level, 0))));
  const uint64_t blockRows = std::min(b, levelHeight);
  // Per scene column: the band buffers of every level (four subbands of
  // half the columns at the finest, halving upwards), the synthesis lines
  // (seven per band and level, halving upwards), the row pair and the
  // packed rows. Fixed: one scratch code-block (never more than the decode
  // manager lets a block take, whatever the nominal block size) and the
  // lines' margins.
  ColumnCost cost;
  // One band of one-byte samples, blocks of 64, at least 64 rows and 16-row strips: 2048 + 56 + 8
  // + 19 = 2131 bytes per column. The fixed part is then 16384 + 8192 = 24576, unless the block
  // limit is lower.
  cost.perColumn = bands * (4 * blockRows * sizeof(int32_t) * 2 + 14 * sizeof(int32_t) + 2 * sizeof(int32_t) +
                            (static_cast<uint64_t>(stripHeight()) + 3) * sampleBytes);
  cost.fixed = std::min(b * b * bands * sizeof(int32_t), QXKV3SubblockDecodeManager::kMaxBlockBytes) +
               64 * bands * 32 * sizeof(int32_t);
  return cost;
}

int64_t QXKV3StripStage::widestScene(int32_t level, uint64_t budget) const {
  if (!record_) return 1;
  const ColumnCost cost = columnCost(level);
  // Also keeps the subtraction below from wrapping. Answering 1 rather than 0 lets a caller that
  // steps by this width still advance. At 2131 bytes a column and 24576 fixed, a budget of 1000000
  // gives 457 columns.
  if (budget <= cost.fixed + cost.perColumn) return 1;
  return static_cast<int64_t>(std::min<uint64_t>((budget - cost.fixed) / cost.perColumn, kMaxCoordinate));
}

uint64_t QXKV3StripStage::workingBytesFor(int32_t level, int64_t width) const {
  const ColumnCost cost = columnCost(level);
  const uint64_t columns = static_cast<uint64_t>(std::clamp<int64_t>(width, 0, kMaxCoordinate));
  uint64_t bytes = 0;
  // A total beyond 64 bits saturates, so it cannot pass for a small one.
  if (__builtin_mul_overflow(cost.perColumn, columns, &bytes) || __builtin_add_overflow(bytes, cost.fixed, &bytes))
    return UINT64_MAX;
  return bytes;
}

// Asks the live objects what they hold, unlike workingBytesFor, which estimates.
uint64_t QXKV3StripStage::workingBytes() const {
  return (manager_ ? manager_->workingBytes() : 0) + (decoder_ ? decoder_->workingBytes() : 0);
}

int32_t QXKV3StripStage::beginRead() {
  if (!manager_) return QXError::kKV3Absent;
  // Nothing a former region decoded is used again.
  manager_->dropBuffers();
  dropDecoder();
  // Zeroed before the first check that can fail, so hasMoreStrips answers false after a failed
  // start.
  stripCount_ = stripsRead_ = 0;
  int32_t status = reportProgress(0.0f);
  if (status != 0) return status;
  // Repeated although setScene has done it, because the scene is kept even when setScene failed.
  status = levelSetUp();
  if (status != 0) return status;
  if (decodingMode_ != 1) return QXError::kKV3BadKind;
  if (isEmpty(region_)) return QXError::kKV3NotFound;
  // An image with 5 levels needs 3 synthesis steps for level 2 and 6 for level -1.
  const int64_t synthLevels = static_cast<int64_t>(record_->levels()) - sceneLevel_;
  if (synthLevels < 0 || synthLevels > 31) return QXError::kKV3NotFound;
  QXKV3RegionDecoder::Config config;
  config.cmyk = cmyk_;
  config.storedTransform = record_->colorTransform();
  config.minValue = record_->minValue();
  config.maxValue = record_->maxValue();
  config.outputType = record_->sampleFormat();
  // With the valid area starting at column 50 of the level, scene columns 0 to 99 become 50 to
  // 149.
  const QXRect absolute{static_cast<int32_t>(region_.x0 + area_.x0), static_cast<int32_t>(region_.y0 + area_.y0),
                        static_cast<int32_t>(region_.x1 + area_.x0), static_cast<int32_t>(region_.y1 + area_.y0)};
  try {
    decoder_ = std::make_unique<QXKV3RegionDecoder>(absolute, static_cast<uint32_t>(synthLevels),
                                                    static_cast<uint32_t>(area_.levelWidth),
                                                    static_cast<uint32_t>(area_.levelHeight), record_->bands(),
                                                    *manager_, config);
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  // The constructor reports through status(), and each later step runs only if the one before
  // succeeded.
  status = decoder_->status();
  if (status == 0) status = decoder_->allocate(stripHeight());
  if (status == 0) status = decoder_->decodeFirstRows();
  if (status != 0) {
    dropDecoder();
    return status;
  }
  // Rounded up: 100 rows in strips of 16 make 7 strips, the last with 4 rows.
  stripCount_ = (static_cast<int64_t>(region_.height()) + stripHeight() - 1) / stripHeight();
  return 0;
}

// Strips are counted from the region's first row, not from the image's: with region_.y0 at 20 and
// 16-row strips, the third covers rows 52 to 67, or fewer at the region's end. The caller gets the
// decoder's own pointer, not a copy.
int32_t QXKV3StripStage::readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) {
  if (!decoder_ || stripsRead_ >= stripCount_) return QXError::kKV3NotFound;
  const int64_t first = region_.y0 + stripsRead_ * static_cast<int64_t>(stripHeight());
  const int64_t last = std::min<int64_t>(region_.y1, first + stripHeight() - 1);
  const QXRect out{region_.x0, static_cast<int32_t>(first), region_.x1, static_cast<int32_t>(last)};
  const uint8_t* data = nullptr;
  int32_t status = decoder_->decodeStrip(static_cast<int32_t>(first + area_.y0), static_cast<int32_t>(last + area_.y0),
                                         &data);
  if (status != 0) {
    dropDecoder();
    return status;
  }
  // Measured against the whole valid area: a scene ending at row 49 of 200 reaches 0.25 here, and
  // endRead reports the 1.
  status = reportProgress(static_cast<float>(static_cast<double>(last + 1) / static_cast<double>(area_.height)));
  // A strip stopped here is neither counted nor handed out; the decoder stays until endRead or the
  // next beginRead.
  if (status != 0) return status;
  ++stripsRead_;
  if (samples) *samples = const_cast<uint8_t*>(data);
  if (strip) *strip = out;
  // QXKV3RenderStage::take compares this with the row size it works out itself.
  if (byteCount) *byteCount = static_cast<int64_t>(out.height()) * static_cast<int64_t>(decoder_->rowBytes());
  return 0;
}

// Works without a decoder too, as after a failed beginRead. The manager is kept for the next read.
int32_t QXKV3StripStage::endRead() {
  dropDecoder();
  return reportProgress(1.0f);
}

// These forwards read info_, bound in the constructor, and so do not depend on the record_ that
// initialise sets. width and height are the level 0 sizes mapToLevel checks against.
int32_t QXKV3StripStage::width() { return info_.width(); }
int32_t QXKV3StripStage::height() { return info_.height(); }
int32_t QXKV3StripStage::levels() { return info_.levels(); }
int32_t QXKV3StripStage::bands() { return info_.bands(); }
int32_t QXKV3StripStage::bytesPerSample() { return info_.bytesPerSample(); }
uint8_t QXKV3StripStage::georeferencingFlags() { return info_.georeferencingFlags(); }
double QXKV3StripStage::xResolution() { return info_.xResolution(); }
double QXKV3StripStage::yResolution() { return info_.yResolution(); }
double QXKV3StripStage::xOrigin() { return info_.xOrigin(); }
double QXKV3StripStage::yOrigin() { return info_.yOrigin(); }
double QXKV3StripStage::xMaximum() { return info_.xMaximum(); }
double QXKV3StripStage::yMinimum() { return info_.yMinimum(); }
double QXKV3StripStage::geoWidth() { return info_.geoWidth(); }
double QXKV3StripStage::geoHeight() { return info_.geoHeight(); }
uint8_t QXKV3StripStage::hasPixelValue() { return info_.hasPixelValue(); }
int32_t QXKV3StripStage::georeferencingValue() { return info_.georeferencingValue(); }
uint8_t QXKV3StripStage::hasNoDataPixel() { return info_.hasNoDataPixel(); }
const QXKV3PixelValueRecord* QXKV3StripStage::noDataPixel() { return info_.noDataPixel(); }
