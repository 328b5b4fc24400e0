/*
 * Builds one block of converted samples out of a fill pixel, decoded strips and an optional
 * overlay, working down the scene window by window. reset settles stride, size, memory, first
 * window and overlay position, then paints that window; copyFrom converts strips over the paint,
 * and advance lays the overlay on top before it moves the window. These writers share window_,
 * memory_ and rowStride_, and each clips its rectangle to the window and to the size prepare
 * recorded before it asks offsetAddress for a pointer. A new scene therefore needs another reset
 * before anything is written for it.
 */
#include "raster/framework/scene/QXSceneBuffer.h"

#include "raster/framework/io/QXBufferView.h"
#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/base/QXUtilException.h"

#include <cstdlib>
#include <limits>

namespace {

constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// Rectangle arithmetic in 64 bits, so that positions handed in by a decoder
// cannot overflow while they are clipped.
struct Span {
  // Both corners are inclusive: x0 = 0 and x1 = 9 span ten pixels, and a single pixel has x0 ==
  // x1.
  int64_t x0, y0, x1, y1;

  bool isEmpty() const { return x1 < x0 || y1 < y0; }
  // Rectangles that do not touch give an inverted result, which isEmpty reports: columns 0 to 4
  // met with 8 to 9 give 8 to 4.
  Span meet(const Span& o) const {
    return Span{x0 > o.x0 ? x0 : o.x0, y0 > o.y0 ? y0 : o.y0, x1 < o.x1 ? x1 : o.x1, y1 < o.y1 ? y1 : o.y1};
  }
  static Span of(const QXScene& s) { return Span{s.x0(), s.y0(), s.x1(), s.y1()}; }
};

// The part of a rectangle of scene coordinates that lies in the memory the
// fill was prepared for.
Span clipToMemory(const Span& s, int64_t width, int64_t height) { return s.meet(Span{0, 0, width - 1, height - 1}); }

// The fill pixel's channels in colour-space order, read through its own
// band map, as samples of type T.
template <typename T>
bool fillChannels(const QXPixelValue& pixel, int32_t count, T* out) {
  const QXPixelProps& props = pixel.props();
  const int32_t bands = props.bandCount();
  const T* samples = reinterpret_cast<const T*>(pixel.samples());
  // Counts whole samples, not bytes: 6 bytes hold three uint16_t. A map entry beyond them fails
  // the call instead of reading past the pixel.
  const int64_t held = static_cast<int64_t>(pixel.sampleBytes() / sizeof(T));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t at = props.bandMap()[i];
    if (at < 0 || at >= bands || at >= held) return false;
    out[i] = samples[at];
  }
  return true;
}

// Paints every pixel of the rectangle with the fill channels, each channel
// at the buffer's band-map position.
template <typename T>
void paint(const QXPixelValue& pixel, void* first, int32_t width, int32_t height, int32_t rowStride,
           const QXPixelProps& props) {
  const int32_t count = bandsForColorSpace(props.colorSpace());
  T channels[4];
  // The array holds four channels, so a colour space with more is left unpainted, as is a pixel
  // whose map points outside its samples.
  if (count > 4 || !fillChannels<T>(pixel, count, channels)) return;
  const QXBufferView<T> view(static_cast<T*>(first), width, height, rowStride, props);
  const int32_t* map = props.bandMap();
  for (int32_t y = 0; y < view.height(); ++y) {
    const QXSampleRange<T> row = view.row(y);
    for (int32_t x = 0; x < row.width; ++x) {
      T* out = row.pixel(x);
      // Bands that carry no colour channel keep what the memory held. With the map {2, 1, 0},
      // channel 0 goes to out[2]; prepare has already checked that the entries lie within the band
      // count.
      for (int32_t i = 0; i < count; ++i) out[map[i]] = channels[i];
    }
  }
}

// The first position of an overlay of size n in a scene of size total.
int64_t placeAlong(QXAnchorSide side, int64_t total, int64_t n) {
  switch (side) {
    // Each half is rounded down on its own: total 101 and n 10 give 50 - 5 = 45. An overlay larger
    // than the scene gets a negative start here and at kEnd, which copyOverlay clips away.
    case QXAnchorSide::kMiddle: return total / 2 - n / 2;
    case QXAnchorSide::kEnd: return total - n;
    default: return 0;
  }
}

}  // namespace

void* QXOverlayImage::allocate(size_t n) {
  // malloc(0) may answer null, which would look like a failed allocation, so at least one byte is
  // requested.
  void* block = std::malloc(n ? n : 1);
  if (!block) throw QXUtilException(QXError::kOutOfMemory);
  buffer = block;
  return block;
}

QXSceneBuffer::QXSceneBuffer(const QXPixelProps& props, void* memory)
    : props_(props), memory_(static_cast<uint8_t*>(memory)) {}

QXSceneBuffer::~QXSceneBuffer() {
  if (ownsMemory_) std::free(memory_);
}

// size_ is -1 until computeSize has run, and that needs the stride first. To size its own memory,
// a caller sets the scene, calls computeRowStride and computeSize, and asks here before reset.
int32_t QXSceneBuffer::requiredSize() { return (filling_ || fillsCompleted_ > 0) ? 0 : size_; }

void* QXSceneBuffer::detachMemory() {
  if (!ownsMemory_) return nullptr;
  void* memory = memory_;
  // Forgetting the pointer keeps the destructor from freeing memory that now belongs to the
  // caller, and makes the next prepare allocate a new block.
  memory_ = nullptr;
  ownsMemory_ = false;
  return memory;
}

void* QXSceneBuffer::offsetAddress(int64_t x, int64_t y) const {
  if (!memory_) return nullptr;
  // With 3 one-byte bands and a stride of 304, (10, 2) lies 10 * 3 + 2 * 304 = 638 bytes in. The
  // position is not checked here; callers clip it first, as the fill, strip and overlay writers
  // do.
  const int64_t pixelBytes = static_cast<int64_t>(props_.bandCount()) * bytesPerSample(props_);
  return memory_ + (x * pixelBytes + y * rowStride_);
}

void* QXSceneBuffer::sampleAddress(int32_t x, int32_t y, int32_t) { return offsetAddress(x, y); }

void* QXSceneBuffer::data() { return memory_; }

void* QXSceneBuffer::windowSampleAddress(int32_t x, int32_t y, int32_t) {
  return offsetAddress(static_cast<int64_t>(window_.x0()) + x, static_cast<int64_t>(window_.y0()) + y);
}

void QXSceneBuffer::computeRowStride() {
  const int64_t alignment = props_.rowAlignment();
  // Also keeps the remainder below from dividing by zero.
  if (alignment < 1) throw QXUtilException(QXError::kSceneBufferStrip);
  const int64_t v = static_cast<int64_t>(props_.bandCount()) * bytesPerSample(props_) * scene_.width();
  if (v < 0) throw QXUtilException(QXError::kSceneBufferStrip);
  const int64_t r = v % alignment;
  // For 3 one-byte bands, width 101 and alignment 4, v is 303 and r is 3, so the stride becomes
  // 303 + 4 - 3 = 304. A v that is already a multiple stays as it is.
  const int64_t stride = r <= 0 ? v : v + alignment - r;
  if (stride > kIntMax) throw QXUtilException(QXError::kSceneBufferStrip);
  rowStride_ = static_cast<int32_t>(stride);
}

int32_t QXSceneBuffer::computeSize() {
  // Uses the stored stride, so computeRowStride must run first; the initial stride of -1 gives a
  // negative size for a scene with rows, and that throws.
  const int64_t size = scene_.height() * static_cast<int64_t>(rowStride_);
  if (size < 0 || size > kIntMax) throw QXUtilException(QXError::kSceneBufferStrip);
  size_ = static_cast<int32_t>(size);
  return size_;
}

bool QXSceneBuffer::hasWindow() const { return window_.width() > 0 && window_.height() > 0; }

QXScene QXSceneBuffer::nextWindow() const {
  QXScene next = window_;
  // The step has no x part, so windows keep their columns. With 128 rows in a scene 300 high they
  // cover rows 0 to 127, 128 to 255 and 256 to 299; the next step leaves the scene and ends the
  // fill loop.
  next.offsetBy(stripStep_);
  return next.intersect(scene_);
}

void QXSceneBuffer::setFillPixel(const QXPixelValue& pixel) { fillPixel_ = pixel; }

void QXSceneBuffer::setOverlay(const QXOverlayImage& overlay, int32_t positionCode) {
  // The position is worked out by prepare, so the overlay has to be set before reset.
  overlay_ = overlay;
  overlayCode_ = positionCode;
}

void QXSceneBuffer::reset() {
  // Set before anything can throw, so a failed reset still counts as filling until endStrip clears
  // it.
  filling_ = true;
  beforePrepare();
  prepare();
  afterPrepare();
  fillWindow();
}

void QXSceneBuffer::prepare() {
  // The memory is addressed from the scene's first corner (an empty scene,
  // such as one never set, addresses none); a buffer whose pixels would
  // reach past their own band count could write past a row.
  if ((scene_.x0() != 0 || scene_.y0() != 0) && scene_.width() > 0 && scene_.height() > 0)
    throw QXUtilException(QXError::kSceneBufferStrip);
  const int32_t bands = props_.bandCount();
  const int32_t channels = bandsForColorSpace(props_.colorSpace());
  for (int32_t i = 0; i < channels; ++i) {
    const int32_t at = props_.bandMap()[i];
    if (at < 0 || at >= bands) throw QXUtilException(QXError::kSceneBufferStrip);
  }

  // Must come before the first window is built, since its last row is derived from the step.
  if (stripStep_.y <= 0) stripStep_.y = static_cast<int32_t>(scene_.height());
  computeRowStride();
  computeSize();
  if (!memory_) {
    // Zeroed memory makes pixels that neither a strip nor the fill pixel reaches read as 0 in a
    // new block.
    memory_ = static_cast<uint8_t*>(std::calloc(size_ > 0 ? static_cast<size_t>(size_) : 1, 1));
    if (!memory_) throw QXUtilException(QXError::kOutOfMemory);
    ownsMemory_ = true;
  }
  // setScene may change scene_ during a fill, so later clipping relies on this recorded size and
  // not on the scene.
  preparedWidth_ = scene_.width();
  preparedHeight_ = scene_.height();

  // The right edge given here is one column past the last; the intersection brings it back into
  // the scene, and likewise shortens a strip taller than the scene.
  window_ = QXScene(0, 0, static_cast<int32_t>(scene_.width()), stripStep_.y - 1, 0).intersect(scene_);
  placeOverlay();

  if (fillPixel_.samples() != nullptr) {
    const QXPixelProps& fill = fillPixel_.props();
    // Band maps are not compared, because the fill pixel is read through its own map and written
    // through the buffer's.
    const bool sameLayout = fill.colorSpace() == props_.colorSpace() && fill.dataType() == props_.dataType() &&
                            fill.bitsPerSample() == props_.bitsPerSample();
    const bool sameRange = fillPixel_.window() == destinationWindow_ && fillPixel_.level() == destinationLevel_;
    if (!sameLayout || !sameRange) {
      QXPixelValue converted(nullptr, props_, destinationWindow_, destinationLevel_);
      fillPixel_.convertTo(converted);
      // The converted pixel replaces the one that was set, so windows are painted without
      // converting again.
      fillPixel_ = converted;
    }
  }
}

void QXSceneBuffer::fillWindow() {
  // Without a fill pixel the window keeps its earlier contents, and the sample type is not
  // checked.
  if (fillPixel_.samples() == nullptr) return;
  const int32_t type = props_.dataType();
  if (type != kQXDataUInt8 && type != kQXDataUInt16 && type != kQXDataFloat32) {
    throw QXUtilException(QXError::kSceneBufferStrip);
  }
  window_.dims();  // 6001 for a negative window
  const QXPixelProps& fill = fillPixel_.props();
  // A pixel set after prepare has not been converted; if its colour space or type differs, it is
  // not painted until the next reset converts it.
  if (!memory_ || fill.colorSpace() != props_.colorSpace() || fill.dataType() != type) return;
  const Span area = clipToMemory(Span::of(window_), preparedWidth_, preparedHeight_);
  if (area.isEmpty()) return;
  void* first = offsetAddress(area.x0, area.y0);
  const int32_t w = static_cast<int32_t>(area.x1 - area.x0 + 1);
  const int32_t h = static_cast<int32_t>(area.y1 - area.y0 + 1);
  if (type == kQXDataUInt8) {
    paint<uint8_t>(fillPixel_, first, w, h, rowStride_, props_);
  } else if (type == kQXDataUInt16) {
    paint<uint16_t>(fillPixel_, first, w, h, rowStride_, props_);
  } else {
    paint<float>(fillPixel_, first, w, h, rowStride_, props_);
  }
}

void QXSceneBuffer::copyFrom(const void* samples, const QXImageDims& dims, int32_t rowStride,
                             const QXPixelProps& props, const QXScenePoint& position) {
  // The converter is chosen by the first strip's layout and kept for the following strips until
  // endStrip drops it.
  if (!stripConverter_) {
    stripConverter_ = QXConverterRegistry::createConverter(props_, props);
    if (!stripConverter_) throw QXUtilException(QXError::kNoStripConverter);
  }
  beforeCopy();
  if (!memory_ || rowStride_ < 0) throw QXUtilException(QXError::kSceneBufferStrip);
  // Distance in samples between neighbouring pixels of a row: 1 when planar, otherwise all the
  // bands of one pixel.
  const int64_t sourceStep = props.planar() ? 1 : props.bandCount();
  if (rowStride < 0 || sourceStep < 0) throw QXUtilException(QXError::kNegativeSize);

  // Where the strip would land, clipped to the window and the memory.
  const int64_t tx = static_cast<int64_t>(window_.x0()) + position.x;
  const int64_t ty = static_cast<int64_t>(window_.y0()) + position.y;
  const Span target{tx, ty, tx + dims.width() - 1, ty + dims.height() - 1};
  const Span area = clipToMemory(target.meet(Span::of(window_)), preparedWidth_, preparedHeight_);
  if (area.isEmpty()) return;

  // The clipped-off part is skipped in the source too. For a window starting at row 128 and
  // position (-5, -3), the target starts at (-5, 125), so 5 columns and 3 rows are skipped; with 3
  // interleaved one-byte bands, the 5 columns are 15 bytes.
  const int64_t skipX = area.x0 - tx;
  const int64_t skipY = area.y0 - ty;
  const uint8_t* source = static_cast<const uint8_t*>(samples) + skipY * rowStride +
                          skipX * sourceStep * static_cast<int64_t>(bytesPerSample(props));
  const int32_t w = static_cast<int32_t>(area.x1 - area.x0 + 1);
  const int32_t h = static_cast<int32_t>(area.y1 - area.y0 + 1);

  QXPixelConverter& converter = *stripConverter_;
  // Passed again for each strip, because the source range may be changed between strips while the
  // converter is reused.
  converter.setSourceWindow(sourceWindow_);
  converter.setSourceLevel(sourceLevel_);
  converter.setDestinationWindow(destinationWindow_);
  converter.setDestinationLevel(destinationLevel_);
  converter.setSource(source, w, h, rowStride, props);
  converter.setDestination(offsetAddress(area.x0, area.y0), w, h, rowStride_, props_);
  if (colorMap_.hasTable()) converter.setDestinationColorMap(colorMap_);
  converter.convert();
}

void QXSceneBuffer::advance() {
  // Runs while window_ still names the finished strip, so the overlay ends up above the decoded
  // pixels. endStrip does not draw it, so the last window needs its advance as well.
  copyOverlay();
  beforeAdvance();
  window_ = nextWindow();
  // The new window is painted before its strips arrive; painting later would erase them.
  fillWindow();
}

void QXSceneBuffer::endStrip() {
  beforeEnd();
  stripConverter_.reset();
  // Counts fills that ended after a failure as well; from here on requiredSize answers 0.
  ++fillsCompleted_;
  filling_ = false;
}

void QXSceneBuffer::placeOverlay() {
  if (overlay_.isEmpty()) return;
  const int64_t W = scene_.width();
  const int64_t H = scene_.height();
  const int64_t w = overlay_.width;
  const int64_t h = overlay_.height;
  // The overlay's anchor lies on the scene's; codes outside 1 to 9 put it
  // in the bottom right corner.
  const QXAnchorSides sides = anchorSides(overlayCode_, QXScene::kBottomRight);
  // A 20 x 10 overlay centred in a 100 x 50 scene starts at (40, 20) and ends at (59, 29).
  const int64_t x = placeAlong(sides.horizontal, W, w);
  const int64_t y = placeAlong(sides.vertical, H, h);
  overlayScene_ = QXScene(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w - 1),
                          static_cast<int32_t>(y + h - 1), 0);
}

void QXSceneBuffer::copyOverlay() {
  if (overlay_.isEmpty() || !memory_ || overlay_.buffer.isEmpty()) return;
  // An overlay that crosses windows is drawn in pieces: rows 120 to 139 with 128-row strips give 8
  // rows in the first window, and the second window starts at source row 128 - 120 = 8.
  const Span area =
      clipToMemory(Span::of(window_).meet(Span::of(overlayScene_)), preparedWidth_, preparedHeight_);
  if (area.isEmpty()) return;
  if (!overlayConverter_) {
    overlayConverter_ = QXConverterRegistry::createConverter(props_, overlay_.props);
    // A missing converter leaves the overlay out without failing the fill, whereas copyFrom throws
    // for a strip.
    if (!overlayConverter_) return;
  }
  const int32_t w = static_cast<int32_t>(area.x1 - area.x0 + 1);
  const int32_t h = static_cast<int32_t>(area.y1 - area.y0 + 1);
  const uint8_t* source = static_cast<const uint8_t*>(overlay_.buffer.data()) +
                          (area.x0 - overlayScene_.x0()) * overlay_.props.bandCount() +
                          (area.y0 - overlayScene_.y0()) * overlay_.rowStride;
  overlayConverter_->setDestination(offsetAddress(area.x0, area.y0), w, h, rowStride_, props_);
  overlayConverter_->setSource(source, w, h, overlay_.rowStride, overlay_.props);
  overlayConverter_->convert();
}
