#include "raster/kv3/QXKV3DecimatingStage.h"

#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <exception>

namespace {

bool multiplyChecked(int64_t a, int64_t b, int64_t* out) { return !__builtin_mul_overflow(a, b, out); }

bool isEmpty(const QXRect& r) { return r.width() <= 0 || r.height() <= 0; }

bool inside(const QXRect& r, const QXRect& extent) {
  return r.x0 >= extent.x0 && r.y0 >= extent.y0 && r.x1 <= extent.x1 && r.y1 <= extent.y1;
}

// v x 2^shift for a v inside an extent at the coarser level, which keeps
// the result inside the extent at the finer one.
int32_t finer(int32_t v, int32_t shift) { return static_cast<int32_t>(static_cast<int64_t>(v) << shift); }

// The extent (0, 0) .. (w - 1, h - 1) with w and h divided by 2^shift,
// rounded up.
QXRect coarser(const QXRect& extent, int32_t shift) {
  const int64_t round = (int64_t{1} << shift) - 1;
  return QXRect{0, 0, static_cast<int32_t>((extent.width() + round) >> shift) - 1,
                static_cast<int32_t>((extent.height() + round) >> shift) - 1};
}

}  // namespace

QXKV3DecimatingStage::QXKV3DecimatingStage(QXImageStage& source, int32_t storedLevels)
    : QXImageStage(source.stripHeight(), source.progressDelegate(), source.interruptDelegate()),
      source_(source),
      storedLevels_(storedLevels) {}

QXKV3DecimatingStage::~QXKV3DecimatingStage() = default;

int32_t QXKV3DecimatingStage::initialise() {
  setStripHeight(source_.stripHeight());
  return 0;
}

int32_t QXKV3DecimatingStage::mapToLevel(const QXRect& rect, int32_t level, QXRect* out) {
  return source_.mapToLevel(rect, level, out);
}

int32_t QXKV3DecimatingStage::setScene(const QXRect& scene, int32_t level) {
  scene_ = scene;
  level_ = level;
  extra_ = static_cast<int64_t>(level) > storedLevels_ ? static_cast<int64_t>(level) - storedLevels_ : 0;
  shift_ = static_cast<int32_t>(std::min<int64_t>(extra_, kMaxShift));
  if (extra_ == 0) return source_.setScene(scene, level);

  // The source's extent at its coarsest level, and the output's: each
  // further level halves it, rounding up.
  const QXRect full{0, 0, source_.width() - 1, source_.height() - 1};
  QXRect coarsest;
  const int32_t status = source_.mapToLevel(full, storedLevels_, &coarsest);
  if (status != 0) return status;
  if (isEmpty(coarsest) || isEmpty(scene) || !inside(scene, coarser(coarsest, shift_)))
    return QXError::kKV3NotFound;
  // Output pixel (x, y) is source pixel (x, y) x 2^shift: the source scene
  // runs from the first kept pixel to the last one (x1 < ceil(w / 2^shift)
  // gives x1 x 2^shift < w).
  sourceScene_ = QXRect{finer(scene.x0, shift_), finer(scene.y0, shift_), finer(scene.x1, shift_),
                        finer(scene.y1, shift_)};
  return source_.setScene(sourceScene_, storedLevels_);
}

int32_t QXKV3DecimatingStage::getScene(QXRect* scene, int32_t* level) {
  if (scene) *scene = scene_;
  if (level) *level = level_;
  return 0;
}

int64_t QXKV3DecimatingStage::queueRows(int64_t stripRows, int32_t shift, int64_t sourceRows) {
  // A strip of r output rows takes r x 2^shift source rows; the queue may
  // hold up to one source strip more than that, and never more than the
  // whole source scene plus that strip.
  int64_t wanted;
  if (!multiplyChecked(stripRows << shift, 2, &wanted)) wanted = INT64_MAX;
  return std::min(wanted, sourceRows + stripRows);
}

QXKV3DecimatingStage::Demand QXKV3DecimatingStage::demandFor(int32_t level, int64_t columns) {
  Demand d;
  d.sourceLevel = level;
  d.sourceColumns = columns;
  if (static_cast<int64_t>(level) <= storedLevels_ || columns <= 0) return d;
  const int32_t shift = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(level) - storedLevels_, kMaxShift));
  d.sourceLevel = storedLevels_;
  // The source scene runs from the first kept column to the last, inside
  // the source's coarsest level.
  QXRect coarsest;
  if (source_.mapToLevel(QXRect{0, 0, source_.width() - 1, source_.height() - 1}, storedLevels_, &coarsest) != 0 ||
      isEmpty(coarsest)) {
    d.sourceColumns = 0;
    return d;
  }
  d.sourceColumns = std::min<int64_t>(((columns - 1) << shift) + 1, coarsest.width());
  const int64_t pixelBytes = std::max<int64_t>(0, int64_t{source_.bands()} * source_.bytesPerSample());
  const int64_t rows = stripHeight();
  int64_t queue = 0, output = 0;
  if (!multiplyChecked(queueRows(rows, shift, coarsest.height()), d.sourceColumns, &queue) ||
      !multiplyChecked(queue, pixelBytes, &queue) || !multiplyChecked(rows, columns, &output) ||
      !multiplyChecked(output, pixelBytes, &output) || __builtin_add_overflow(queue, output, &queue)) {
    d.ownBytes = UINT64_MAX;
    return d;
  }
  d.ownBytes = static_cast<uint64_t>(queue);
  return d;
}

int32_t QXKV3DecimatingStage::prepareQueue() {
  const int64_t rows = stripHeight();
  if (rows <= 0) return QXError::kKV3Read;
  int64_t rowBytes;
  if (!multiplyChecked(pixelBytes_, sourceScene_.width(), &rowBytes)) return QXError::kOutOfMemory;
  const int64_t capacity = queueRows(rows, shift_, sourceScene_.height());
  int64_t bytes, outputBytes;
  if (!multiplyChecked(capacity, rowBytes, &bytes)) return QXError::kOutOfMemory;
  if (!multiplyChecked(rows, scene_.width(), &outputBytes) ||
      !multiplyChecked(outputBytes, pixelBytes_, &outputBytes) ||
      static_cast<uint64_t>(bytes) > SIZE_MAX || static_cast<uint64_t>(outputBytes) > SIZE_MAX)
    return QXError::kOutOfMemory;
  try {
    if (!fifo_ || fifo_->capacity() != capacity || fifo_->rowBytes() != rowBytes)
      fifo_ = std::make_unique<QXKV3RowFifo>(capacity, rowBytes);
    if (output_.size() < static_cast<size_t>(outputBytes)) output_.resize(static_cast<size_t>(outputBytes));
  } catch (const std::exception&) {
    fifo_.reset();
    return QXError::kOutOfMemory;
  }
  fifo_->clear();
  return 0;
}

int32_t QXKV3DecimatingStage::beginRead() {
  if (extra_ == 0) return source_.beginRead();
  const int64_t bands = source_.bands(), sampleBytes = source_.bytesPerSample();
  if (bands <= 0 || sampleBytes <= 0) return QXError::kKV3Read;
  pixelBytes_ = bands * sampleBytes;
  int32_t status = prepareQueue();
  if (status != 0) return status;
  status = source_.beginRead();
  if (status != 0) return status;
  const int64_t rows = stripHeight();
  outputStrips_ = (scene_.height() + rows - 1) / rows;
  outputStripsRead_ = 0;
  return 0;
}

bool QXKV3DecimatingStage::hasMoreStrips() {
  if (extra_ == 0) return source_.hasMoreStrips();
  return outputStripsRead_ < outputStrips_;
}

int32_t QXKV3DecimatingStage::fillQueue(int64_t rows) {
  const int64_t rowBytes = fifo_->rowBytes();
  while (fifo_->rowsAvailable() < rows && source_.hasMoreStrips()) {
    uint8_t* samples = nullptr;
    QXRect strip;
    int64_t byteCount = 0;
    const int32_t status = source_.readStrip(&samples, &strip, &byteCount);
    if (status != 0) return status;
    // The strip must be a band of the source scene's full width whose
    // samples are all there.
    int64_t needed;
    if (strip.x0 != sourceScene_.x0 || strip.x1 != sourceScene_.x1 || strip.height() <= 0 || !samples ||
        !multiplyChecked(strip.height(), rowBytes, &needed) || byteCount < needed ||
        !fifo_->push(strip.height(), samples))
      return QXError::kKV3Read;
  }
  return 0;
}

int32_t QXKV3DecimatingStage::readStrip(uint8_t** samples, QXRect* strip, int64_t* byteCount) {
  if (extra_ == 0) return source_.readStrip(samples, strip, byteCount);
  if (!fifo_ || outputStripsRead_ >= outputStrips_) return QXError::kKV3NotFound;

  const int64_t step = int64_t{1} << shift_;
  const int64_t first = scene_.y0 + outputStripsRead_ * stripHeight();
  const QXRect out{scene_.x0, static_cast<int32_t>(first), scene_.x1,
                   static_cast<int32_t>(std::min<int64_t>(first + stripHeight() - 1, scene_.y1))};
  const int64_t rows = out.height(), columns = out.width();
  int32_t status = fillQueue(rows * step);
  if (status != 0) return status;

  uint8_t* target = output_.data();
  const size_t pixel = static_cast<size_t>(pixelBytes_);
  for (int64_t r = 0; r < rows; ++r) {
    const int64_t held = fifo_->rowsAvailable();
    if (held == 0) return QXError::kKV3Read;
    const uint8_t* row = fifo_->take(std::min(step, held));
    if (pixel == 1) {
      for (int64_t j = 0; j < columns; ++j) target[j] = row[j << shift_];
    } else {
      for (int64_t j = 0; j < columns; ++j)
        std::memcpy(target + static_cast<size_t>(j) * pixel, row + static_cast<size_t>(j << shift_) * pixel, pixel);
    }
    target += static_cast<size_t>(columns) * pixel;
  }
  ++outputStripsRead_;
  if (samples) *samples = output_.data();
  if (strip) *strip = out;
  if (byteCount) *byteCount = rows * columns * pixelBytes_;
  return 0;
}

int32_t QXKV3DecimatingStage::endRead() {
  if (fifo_) fifo_->clear();
  return source_.endRead();
}
