/*
 * Fills a scene buffer's windows with the strips of an image stage. setUpColour must succeed
 * before render, which throws while pixelBytes_ is 0. render clips the scene to the image, then
 * hands over to readWhole or readInPieces; both bracket copyRows with begin and end, and copyRows
 * gets its rows from take, which keeps the unread rest of one strip in rows_. reading_ records
 * that an endRead is still owed, for the error path and the destructor.
 */
#include "raster/kv3/QXKV3RenderStage.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/readers/QXImageReader.h"
#include "raster/framework/readers/QXImageStage.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3MosaicStageBase.h"
#include "raster/kv3/QXKV3StripStage.h"

#include <algorithm>

namespace {

bool isEmpty(const QXRect& r) { return r.width() <= 0 || r.height() <= 0; }

QXRect moved(const QXRect& r, int64_t dx, int64_t dy) {
  // The sums are formed in 64 bits, so only the final corners have to fit 32 bits.
  return QXRect{static_cast<int32_t>(r.x0 + dx), static_cast<int32_t>(r.y0 + dy), static_cast<int32_t>(r.x1 + dx),
                static_cast<int32_t>(r.y1 + dy)};
}

// The colour space of the strips for the image's colour code.
int32_t stripColorSpace(int32_t code) {
  switch (code) {
    case 1: return kQXColorGray;
    case 10: return kQXColorRGB;
    case 11: return kQXColorCMYK;
    default: return kv3ColorSpace(code);
  }
}

}  // namespace

QXKV3RenderStage::QXKV3RenderStage(QXKV3ImageInfo& info, QXKV3DataSource& source, QXImageStage& stage)
    : info_(info), source_(source), stage_(stage) {}

QXKV3RenderStage::~QXKV3RenderStage() {
  // The status is dropped because a destructor must not throw.
  if (reading_) stage_.endRead();
}

int32_t QXKV3RenderStage::setUpColour() {
  supportsLevel_ = true;
  supportsMagnification_ = true;
  thirdFlag_ = true;
  const QXKV3Geometry* g = info_.imageRecord();
  if (!g) return QXError::kReaderUnsupported;
  const int32_t space = stripColorSpace(g->colorSpaceCode());
  const int32_t bands = bandsForColorSpace(space);
  const int32_t bytes = info_.bytesPerSample();
  // On refusal pixelBytes_ is not set, so a stage that was never set up stays at 0 and render
  // throws.
  if (bands == 0 || bands != g->bands() || (bytes != 1 && bytes != 2)) return QXError::kReaderUnsupported;
  stripProps_ = QXPixelProps(0, space, bytes == 1 ? kQXDataUInt8 : kQXDataUInt16);
  stripProps_.setBandCount(bands);
  stripProps_.setBitsPerSample(8 * bytes);
  stripProps_.setRowAlignment(1);
  bandMap_.resize(static_cast<size_t>(bands));
  for (int32_t b = 0; b < bands; ++b) bandMap_[static_cast<size_t>(b)] = b;
  // The map is a member, not a local, so the pointer handed over here outlasts this call.
  stripProps_.setBandMap(bandMap_.data());
  // Three bands of two bytes make 6 bytes a pixel.
  pixelBytes_ = static_cast<int64_t>(bands) * bytes;
  return 0;
}

// Hands out at most what is left of the current strip and reads another only when that is used up.
// With 16-row strips, a window of 20 rows takes 16, then 4, and the next window starts with the
// remaining 12. The rows are not copied, so they must be used before the next call.
int32_t QXKV3RenderStage::take(int64_t wanted, const uint8_t** rows, int64_t* taken) {
  if (rows_.rowsLeft == 0) {
    if (!stage_.hasMoreStrips()) return QXError::kKV3Read;
    uint8_t* samples = nullptr;
    QXRect strip;
    int64_t byteCount = 0;
    const int32_t status = stage_.readStrip(&samples, &strip, &byteCount);
    if (status != 0) return status;
    // The strip's rows are its own bands and sample width wide.
    const int64_t rowBytes = static_cast<int64_t>(std::max<int64_t>(strip.width(), 0)) * pixelBytes_;
    // A strip with fewer bytes than its rectangle implies is refused here, since copyRows would
    // read past its end.
    if (!samples || isEmpty(strip) || rowBytes <= 0 || byteCount < rowBytes * strip.height())
      return QXError::kKV3Read;
    rows_ = RowSource{samples, strip.height(), rowBytes};
  }
  *taken = std::min(wanted, rows_.rowsLeft);
  *rows = rows_.samples;
  rows_.samples += *taken * rows_.rowBytes;
  rows_.rowsLeft -= *taken;
  return 0;
}

// Rows are used strictly in the order read and from each strip's left edge, so the windows must
// follow one another downwards without gaps and span the width of the scene being read.
void QXKV3RenderStage::copyRows(QXSceneBuffer& buffer, int64_t rows, int64_t width, int64_t x, int64_t y) {
  if (width < 0) throw QXUtilException(QXError::kNegativeSize);
  int64_t done = 0;
  while (done < rows) {
    const uint8_t* samples = nullptr;
    int64_t taken = 0;
    throwKV3Status(take(rows - done, &samples, &taken));
    // Checked after take, because rowBytes then belongs to the strip just handed out.
    if (rows_.rowBytes != width * pixelBytes_) throwKV3Status(QXError::kKV3Read);
    buffer.copyFrom(samples, QXImageDims(static_cast<int32_t>(width), static_cast<int32_t>(taken)),
                    static_cast<int32_t>(rows_.rowBytes), stripProps_,
                    QXScenePoint{static_cast<int32_t>(x), static_cast<int32_t>(y + done), 0});
    done += taken;
  }
}

void QXKV3RenderStage::begin(const QXRect& scene) {
  throwKV3Status(stage_.setScene(scene, level_));
  // Rows left from an earlier read would point into a strip of that read.
  rows_ = RowSource{};
  // Set before beginRead, so that a read that fails to start is still closed by render's catch
  // block.
  reading_ = true;
  throwKV3Status(stage_.beginRead());
}

void QXKV3RenderStage::end() {
  // Cleared first, so that a failing status here does not lead to a second endRead in render.
  reading_ = false;
  throwKV3Status(stage_.endRead());
}

bool QXKV3RenderStage::render(QXSceneBuffer& buffer) {
  if (pixelBytes_ == 0) throw QXUtilException(QXError::kReaderUnsupported);
  const QXKV3Geometry* g = info_.imageRecord();
  // A window or level the caller has set is kept; only the unset pair is derived from the image's
  // value range.
  if (isUnsetWindow(buffer.sourceWindow()) && buffer.sourceLevel() == 0.0f) {
    double window = 0, level = 0;
    windowLevelFromRange(g->minValue(), g->maxValue(), &window, &level);
    buffer.setSourceWindow(static_cast<float>(window));
    buffer.setSourceLevel(static_cast<float>(level));
  }
  // The image at the render level, and the part of the scene inside it.
  QXRect image;
  throwKV3Status(stage_.mapToLevel(QXRect{0, 0, stage_.width() - 1, stage_.height() - 1}, level_, &image));
  const QXRect requested = scene_.rect();
  clipped_ = isEmpty(requested) ? QXRect{0, 0, -1, -1} : requested.intersect(image);
  pieces_ = 0;
  // Nothing to copy, yet the windows are still stepped through, so the buffer ends in the same
  // state as after a full render.
  if (isEmpty(clipped_)) {
    while (buffer.hasWindow()) buffer.advance();
    return buffer.hasWindow();
  }
  // How wide a piece the last stage reads within the budget.
  int64_t widest = clipped_.width();
  if (auto* strips = dynamic_cast<QXKV3StripStage*>(&stage_))
    widest = strips->widestScene(level_, budget_);
  else if (auto* mosaic = dynamic_cast<QXKV3MosaicStageBase*>(&stage_))
    widest = mosaic->widestScene(clipped_, level_, budget_);
  try {
    if (clipped_.width() <= widest) {
      readWhole(buffer, requested);
    } else {
      readInPieces(buffer, requested, widest);
    }
  } catch (...) {
    // The status of endRead is ignored here so that the original exception is the one that reaches
    // the caller.
    if (reading_) {
      reading_ = false;
      stage_.endRead();
    }
    throw;
  }
  return buffer.hasWindow();
}

// One read serves all windows. A requested scene of columns -10 to 89 on an image 50 wide is
// clipped to 0 to 49, which lies at columns 10 to 59 of the buffer.
void QXKV3RenderStage::readWhole(QXSceneBuffer& buffer, const QXRect& requested) {
  pieces_ = 1;
  begin(clipped_);
  // The clipped scene in buffer coordinates (relative to the requested
  // scene's first corner).
  const QXRect inBuffer = moved(clipped_, -static_cast<int64_t>(requested.x0), -static_cast<int64_t>(requested.y0));
  while (buffer.hasWindow()) {
    const QXRect window = buffer.window().rect();
    const QXRect part = window.intersect(inBuffer);
    if (!isEmpty(part))
      copyRows(buffer, part.height(), part.width(), static_cast<int64_t>(part.x0) - window.x0,
               static_cast<int64_t>(part.y0) - window.y0);
    buffer.advance();
  }
  end();
}

void QXKV3RenderStage::readInPieces(QXSceneBuffer& buffer, const QXRect& requested, int64_t pieceWidth) {
  const QXRect inBuffer = moved(clipped_, -static_cast<int64_t>(requested.x0), -static_cast<int64_t>(requested.y0));
  while (buffer.hasWindow()) {
    const QXRect window = buffer.window().rect();
    const QXRect part = window.intersect(inBuffer);
    if (!isEmpty(part)) {
      // Corners are inclusive: 100 columns in pieces of 40 give 0 to 39, 40 to 79 and 80 to 99.
      // pieceWidth must be at least 1 or the loop would not advance.
      for (int64_t x = part.x0; x <= part.x1; x += pieceWidth) {
        const int64_t x1 = std::min<int64_t>(part.x1, x + pieceWidth - 1);
        const QXRect piece{static_cast<int32_t>(x), part.y0, static_cast<int32_t>(x1), part.y1};
        ++pieces_;
        // The piece is in buffer coordinates; adding the requested corner turns it back into scene
        // coordinates. Each piece is a complete read over the window's rows.
        begin(moved(piece, requested.x0, requested.y0));
        copyRows(buffer, piece.height(), piece.width(), x - window.x0, static_cast<int64_t>(part.y0) - window.y0);
        end();
      }
    }
    // Only now, since every piece of the loop above writes into the same window.
    buffer.advance();
  }
}
