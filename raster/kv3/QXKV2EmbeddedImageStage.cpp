/*
 * Decodes an embedded KV2 image strip by strip into one reused buffer. After open, setScene picks
 * a rectangle, beginRead sizes the buffer and starts the render stage, readStrip walks down the
 * scene, and endRead closes the access. Calls that may throw run inside statusOf, which turns
 * exceptions into statuses. The accessOpen_ flag pairs each beginRender with one endRender, also
 * on failure and destruction.
 */
#include "raster/kv3/QXKV2EmbeddedImageStage.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXSubStream.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/scene/QXScene.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv2/QXKV2RenderStage.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The code of the exception the action throws, as a status (0 when none).
template <class Action>
int32_t statusOf(Action&& action) {
  try {
    action();
  } catch (const QXUtilException& e) {
    // An exception carrying code 0 would read as success, so it becomes a read error.
    return e.code() != 0 ? e.code() : QXError::kKV3Read;
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  } catch (...) {
    return QXError::kOutOfMemory;
  }
  return 0;
}

bool isEmpty(const QXRect& r) { return r.width() <= 0 || r.height() <= 0; }

}  // namespace

QXKV2EmbeddedImageStage::QXKV2EmbeddedImageStage(std::unique_ptr<QXSubStream> stream, uint32_t stripHeight)
    : QXImageStage(stripHeight, nullptr, nullptr), stream_(std::move(stream)) {}

QXKV2EmbeddedImageStage::~QXKV2EmbeddedImageStage() {
  // The order matters: ending the access still needs the render stage, which in turn goes before
  // the reader that created it.
  endAccess();
  renderStage_.reset();
  reader_.reset();
}

int32_t QXKV2EmbeddedImageStage::open() {
  // A set reader_ marks the stage as open, so every failure after its creation has to reset it.
  if (reader_) return QXError::kKV3Absent;
  if (!stream_) return QXError::kKV3NoStream;
  if (stripHeight() == 0) return QXError::kKV3NotSupported;
  const int32_t status = statusOf([this] { openReader(); });
  if (status != 0) {
    renderStage_.reset();
    reader_.reset();
    return status;
  }
  // The strip layouts: one band grey, three RGB, four CMYK, in 8 or 16
  // bits.
  if (dataType_ == kQXDataFloat32 || (bands_ != 1 && bands_ != 3 && bands_ != 4) || bytesPerSample_ == 0) {
    renderStage_.reset();
    reader_.reset();
    return QXError::kKV3NotSupported;
  }
  return 0;
}

int32_t QXKV2EmbeddedImageStage::openReader() {
  if (!stream_->isOpen() && stream_->open() != 0) throw QXUtilException(QXError::kKV3NoStream);
  uint8_t head[8];
  if (stream_->read(head, sizeof head) != sizeof head) throw QXUtilException(QXError::kKV3Read);
  // Only the number of bytes read was of interest; the rewind lets the reader start at the
  // beginning of the window.
  if (stream_->seek(0, QXStream::kFromStart) != 0) throw QXUtilException(QXError::kKV3NoStream);

  reader_ = std::make_unique<QXKV2ImageReader>(stream_.get(), nullptr, 0);
  renderStage_.reset(reader_->createRenderStage());
  if (!renderStage_) throw QXUtilException(QXError::kReaderNoDecoder);

  width_ = reader_->width();
  height_ = reader_->height();
  levels_ = reader_->numLevels();
  bands_ = reader_->numBands();
  dataType_ = reader_->pixelProps().dataType();
  bytesPerSample_ = static_cast<int32_t>(bytesPerSampleOfType(dataType_));
  // Every band count other than 1 and 4 lands on RGB here; open then refuses those that are not 3.
  colorSpace_ = bands_ == 1 ? kQXColorGray : bands_ == 4 ? kQXColorCMYK : kQXColorRGB;
  bitsPerSample_ = QXKV2RenderStage::bitsPerSample(reader_->metadata());
  georeferenced_ = reader_->isGeoreferenced();
  reader_->xResolution(&xResolution_);
  reader_->yResolution(&yResolution_);
  reader_->xOrigin(&xOrigin_);
  reader_->yOrigin(&yOrigin_);
  geoWidth_ = xResolution_ * width_;
  geoHeight_ = yResolution_ * height_;
  // The maximum lies width - 1 steps from the origin, while geoWidth_ counts all columns: origin
  // 10, resolution 2 and 100 columns give 208 and 200.
  xMaximum_ = xOrigin_ + std::fabs(xResolution_) * (width_ - 1);
  yMinimum_ = yOrigin_ - std::fabs(yResolution_) * (height_ - 1);
  return 0;
}

int32_t QXKV2EmbeddedImageStage::mapToLevel(const QXRect& rect, int32_t level, QXRect* out) {
  return statusOf([&] {
    const int32_t status = mapRectBetweenLevels(rect, level, QXImageDims(width_, height_), level, out);
    if (status != 0) throw QXUtilException(status);
  });
}

int32_t QXKV2EmbeddedImageStage::setScene(const QXRect& scene, int32_t level) {
  if (!reader_) return QXError::kKV3Absent;
  QXRect extent;
  const int32_t status = mapToLevel(QXRect{0, 0, width_ - 1, height_ - 1}, level, &extent);
  if (status != 0) return status;
  // The intersection equals the scene only when the scene lies wholly inside the extent. A refused
  // scene leaves the previous one in place.
  if (isEmpty(scene) || scene.intersect(extent) != scene) return QXError::kKV3NotFound;
  scene_ = scene;
  level_ = level;
  return 0;
}

int32_t QXKV2EmbeddedImageStage::getScene(QXRect* scene, int32_t* level) {
  if (scene) *scene = scene_;
  if (level) *level = level_;
  return 0;
}

// For example, 100 columns of 3 bands at 2 bytes in strips of 64 rows take 38400 bytes; a negative
// column count gives 0.
uint64_t QXKV2EmbeddedImageStage::stripBytes(int64_t columns) const {
  // One strip of the scene's width in the strip layout.
  return static_cast<uint64_t>(bytesPerSample_) * static_cast<uint64_t>(bands_) *
         static_cast<uint64_t>(stripHeight()) * static_cast<uint64_t>(std::max<int64_t>(columns, 0));
}

int32_t QXKV2EmbeddedImageStage::beginRead() {
  if (!reader_ || isEmpty(scene_)) return QXError::kKV3NotFound;
  // Closes a read that was left open, so that a new one can start at any time.
  endAccess();
  stripsRead_ = 0;
  // Rounds up so that a short last strip counts: 100 rows in strips of 32 make (100 + 31) / 32 =
  // 4.
  stripCount_ = (scene_.height() + stripHeight() - 1) / stripHeight();
  const uint64_t bytes = stripBytes(scene_.width());
  if (bytes > static_cast<uint64_t>(INT32_MAX)) return QXError::kOutOfMemory;
  int32_t status = statusOf([&] {
    if (strip_.size() < bytes) strip_.resize(static_cast<size_t>(bytes));
  });
  if (status != 0) return status;
  // Set before beginRender so that endAccess still calls endRender when beginRender fails.
  accessOpen_ = true;
  status = statusOf([this] { renderStage_->beginRender(); });
  if (status != 0) endAccess();
  return status;
}

int32_t QXKV2EmbeddedImageStage::renderStrip(const QXRect& strip) {
  QXPixelProps props(0, colorSpace_, dataType_);
  // Rows follow each other without padding, which the byte count given by readStrip relies on.
  props.setRowAlignment(1);
  props.setBitsPerSample(bitsPerSample_);
  QXSceneBuffer buffer(props, strip_.data());
  const int32_t rows = static_cast<int32_t>(strip.height());
  // The buffer's scene starts at 0,0 whatever the strip's place in the image; the render stage
  // gets the real position below. Corners are inclusive, hence the - 1.
  buffer.setScene(QXScene(0, 0, static_cast<int32_t>(strip.width()) - 1, rows - 1, 0));
  buffer.setStripRows(rows);
  // A level below 0 is set only on a render stage that supports magnification.
  if (renderStage_->supportsLevel() && (level_ >= 0 || renderStage_->supportsMagnification()))
    renderStage_->setLevel(level_);
  renderStage_->setScene(QXScene(strip.x0, strip.y0, strip.x1, strip.y1, level_));
  buffer.reset();
  try {
    renderStage_->render(buffer);
  } catch (...) {
    // The strip is ended on the failing path too, before the exception goes on to statusOf in
    // readStrip.
    buffer.endStrip();
    throw;
  }
  buffer.endStrip();
  return 0;
}

int32_t QXKV2EmbeddedImageStage::readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) {
  if (!accessOpen_ || stripsRead_ >= stripCount_) return QXError::kKV3NotFound;
  // With rows 10 to 109 and strips of 32, strips start at 10, 42, 74 and 106, and the last is cut
  // to 106 to 109. The sum is made in 64 bits and narrowed after the cut.
  const int64_t first = scene_.y0 + stripsRead_ * stripHeight();
  const QXRect rect{scene_.x0, static_cast<int32_t>(first), scene_.x1,
                    static_cast<int32_t>(std::min<int64_t>(first + stripHeight() - 1, scene_.y1))};
  const int32_t status = statusOf([&] { renderStrip(rect); });
  if (status != 0) {
    // A failed strip ends the whole read: further calls are refused until beginRead.
    endAccess();
    return status;
  }
  ++stripsRead_;
  // Points into the stage's own buffer, which the next strip overwrites.
  if (samples) *samples = strip_.data();
  if (strip) *strip = rect;
  // Counts the rows really in this strip, so a short last strip reports less than the buffer
  // holds.
  if (byteCount) *byteCount = int64_t{bytesPerSample_} * bands_ * rect.height() * rect.width();
  return 0;
}

void QXKV2EmbeddedImageStage::endAccess() {
  if (!accessOpen_) return;
  // Cleared first, so that a failing endRender is not called a second time. Its status is dropped
  // here, as the callers report their own or have none.
  accessOpen_ = false;
  statusOf([this] { renderStage_->endRender(); });
}

// Unlike endAccess it passes on the status of endRender. It answers 0 when a failed strip has
// already closed the access.
int32_t QXKV2EmbeddedImageStage::endRead() {
  if (!accessOpen_) return 0;
  accessOpen_ = false;
  return statusOf([this] { renderStage_->endRender(); });
}
