#include "raster/kv2/QXKV2RenderStage.h"

#include "raster/framework/metadata/QXMetadata.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2Decoder.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv2/QXKV2Lifting.h"
#include "raster/kv2/QXKV2Synthesis.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Layout code of the strips: planar, the bands found through the band map.
constexpr int32_t kPlanarByBandMap = 2;

// The image's size at a level: halved (rounding up) per level, doubled per
// magnified level, in 64 bits and held to the coordinate range.
int32_t sizeAtLevel(uint32_t full, int32_t level) {
  int64_t v = full;
  if (level < 0) {
    v = -level >= 32 ? std::numeric_limits<int32_t>::max() : v << -level;
  } else {
    for (int32_t i = 0; i < level && v > 1; ++i) v = (v + 1) / 2;
  }
  return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

QXRect moved(const QXRect& r, int32_t dx, int32_t dy) {
  return QXRect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

bool isEmpty(const QXRect& r) { return r.width() <= 0 || r.height() <= 0; }

uint64_t saturatingMul(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The most samples a child's region has along an axis when its parent's
// region spans n samples there: the synthesis windows reach past both ends
// (floor(n / 2) + 5 at most, at least five), within the child's extent.
int64_t childSpan(int64_t n, int64_t extent) {
  if (extent <= 0) return 0;
  return std::min(extent, std::max<int64_t>(5, n / 2 + 5));
}

}  // namespace

QXKV2RenderStage::QXKV2RenderStage(QXKV2ImageReader& reader) : reader_(reader), decoder_(&reader.kv2Decoder()) {
  supportsLevel_ = true;
  supportsMagnification_ = true;
  thirdFlag_ = true;
  if (!decoder_->isShared()) {
    ownedDecoder_ = decoder_->duplicate();
    decoder_ = ownedDecoder_.get();
  }
  int32_t space = stripColorSpace(reader.colorSpace());
  stripProps_ = QXPixelProps(kPlanarByBandMap, space, kQXDataFloat32);
  stripProps_.setBandCount(bandsForColorSpace(space));
  stripProps_.setRowAlignment(1);
  stripProps_.setBitsPerSample(bitsPerSample(reader.metadata()));
}

QXKV2RenderStage::~QXKV2RenderStage() = default;

int32_t QXKV2RenderStage::stripColorSpace(int32_t imageColorSpace) {
  if (imageColorSpace == kQXColorRGB) return kQXColorYIQ;
  if (imageColorSpace == kQXColorCMYK) return kQXColorYIQK;
  return imageColorSpace;
}

int32_t QXKV2RenderStage::bitsPerSample(const QXMetadataHolder* metadata) {
  if (!metadata || !metadata->has("IMAGE::BITS_PER_SAMPLE")) return 8;
  const uint32_t bits = metadata->find("IMAGE::BITS_PER_SAMPLE").firstValue().asUInt32();
  if (bits >= 32) throw QXUtilException(QXError::kReaderUnsupported);
  return bits >= 2 ? static_cast<int32_t>(bits) : 8;
}

void QXKV2RenderStage::beginRender() {
  decoder_->beginAccess();
  // Every strip of the render finds the band blocks it needs already read.
  decoder_->holdBlocks(true);
}

void QXKV2RenderStage::endRender() {
  discardTrees();
  pending_.clear();
  decoder_->endAccess();
  report(1.0f);
}

void QXKV2RenderStage::discardTrees() {
  current_.reset();
  next_.reset();
  overlap_.reset();
  workspace_.blocks.reset();
  workspace_.blocksDecoder = nullptr;
}

void QXKV2RenderStage::report(float fraction) {
  if (delegateHolder_) delegateHolder_->reportProgress(fraction);
}

std::unique_ptr<QXKV2SubbandNode> QXKV2RenderStage::buildTree(const QXRect& r) {
  return buildRegionTree(*decoder_, QXScene(r.x0, r.y0, r.x1, r.y1, level_), level_, &workspace_);
}

void QXKV2RenderStage::decode(QXKV2SubbandNode& tree) {
  decodeLeaves(tree, *decoder_, level_, pending_, delegateHolder_);
}

uint64_t QXKV2RenderStage::workingBytes(int64_t width, int64_t height) const {
  // The root's extents at the level, as the tree's root computes them.
  int64_t ex = decoder_->width(), ey = decoder_->height();
  if (level_ < 0) {
    if (-level_ > 31) return UINT64_MAX;
    ex <<= -level_;
    ey <<= -level_;
  } else {
    for (int32_t d = 0; d < level_ && (ex > 1 || ey > 1); ++d) ex = (ex + 1) / 2, ey = (ey + 1) / 2;
  }
  int64_t sx = std::clamp<int64_t>(width, 0, ex), sy = std::clamp<int64_t>(height, 0, ey);
  const int64_t longest = std::max(sx, sy);
  uint64_t leaves = 0;
  uint64_t inner = 0;
  uint64_t largest = 0;
  const auto levels = static_cast<int64_t>(decoder_->levels());
  const bool synthesised = level_ < levels;
  for (int64_t depth = level_;; ++depth) {
    const uint64_t node = saturatingMul(static_cast<uint64_t>(sx), static_cast<uint64_t>(sy));
    if (depth >= levels) {
      leaves = saturatingAdd(leaves, node);
      break;
    }
    inner = saturatingAdd(inner, node);
    largest = std::max(largest, node);
    const int64_t lx = (ex + 1) / 2, hx = ex / 2, ly = (ey + 1) / 2, hy = ey / 2;
    const int64_t lsx = childSpan(sx, lx), hsx = childSpan(sx, hx), lsy = childSpan(sy, ly), hsy = childSpan(sy, hy);
    // The three high-pass children are leaves; the low-pass one goes on.
    for (const uint64_t leaf : {saturatingMul(static_cast<uint64_t>(hsx), static_cast<uint64_t>(lsy)),
                                saturatingMul(static_cast<uint64_t>(lsx), static_cast<uint64_t>(hsy)),
                                saturatingMul(static_cast<uint64_t>(hsx), static_cast<uint64_t>(hsy))})
      leaves = saturatingAdd(leaves, leaf);
    ex = lx, ey = ly, sx = lsx, sy = lsy;
  }
  // Every node's planes for every band, the leaves' up to three times (the
  // rows shared with the next strip are kept, and the rows below them are
  // decoded into a restricted copy); when there is synthesis, one band of
  // halves for the largest node and the lifting scratch of a batch.
  const uint64_t planes = saturatingAdd(saturatingMul(leaves, 3), inner);
  uint64_t floats = saturatingMul(planes, decoder_->bands());
  if (synthesised) {
    floats = saturatingAdd(floats, largest);
    floats = saturatingAdd(floats, saturatingMul(static_cast<uint64_t>(longest) + 8, QXKV2Lift::kBatchLines));
  }
  return saturatingMul(floats, sizeof(float));
}

void QXKV2RenderStage::choosePieceSize(int64_t width, int64_t height) {
  constexpr int64_t kNarrowest = 64;
  int64_t w = width, h = height;
  while (workingBytes(w, h) > workingBudget_ && w > kNarrowest) w = (w + 1) / 2;
  while (workingBytes(w, h) > workingBudget_ && h > 1) h = (h + 1) / 2;
  while (workingBytes(w, h) > workingBudget_ && w > 1) w = (w + 1) / 2;
  if (workingBytes(w, h) > workingBudget_) throw QXUtilException(QXError::kKV2WorkingBudget);
  pieceWidth_ = w;
  pieceHeight_ = h;
}

bool QXKV2RenderStage::render(QXSceneBuffer& buffer) {
  // The client's holder hears every report of the render, the first too.
  if (QXDelegateHolder* client = reader_.delegateHolder()) replaceDelegateHolder(client);
  float base = 0.0f;
  if (isUnsetWindow(buffer.sourceWindow()) || buffer.sourceLevel() == 0.0f) {
    const QXPixelValue noData = reader_.noDataPixel();
    if (isUnsetWindow(buffer.sourceWindow())) buffer.setSourceWindow(noData.window());
    if (buffer.sourceLevel() == 0.0f) buffer.setSourceLevel(noData.level());
  }
  const QXRect requested = scene_.rect();
  const QXRect image{0, 0, sizeAtLevel(decoder_->width(), level_) - 1, sizeAtLevel(decoder_->height(), level_) - 1};
  clipped_ = requested.intersect(image);
  // The clipped scene in buffer coordinates (relative to the requested
  // scene's first corner); it lies inside the requested scene, so the
  // differences fit.
  const QXRect inBuffer = isEmpty(clipped_) ? QXRect{} : moved(clipped_, -requested.x0, -requested.y0);
  const int64_t sceneRows = buffer.scene().height();
  // Strips whose trees fit the budget are decoded whole; wider ones in pieces.
  const int64_t stripRows = std::min<int64_t>(buffer.stripRows(), clipped_.height());
  const bool inPieces = !isEmpty(clipped_) && workingBytes(clipped_.width(), stripRows) > workingBudget_;
  if (inPieces) choosePieceSize(clipped_.width(), stripRows);
  // The band blocks the strips keep and the code-block states they hand on
  // share what the trees leave of the budget.
  const uint64_t trees = isEmpty(clipped_) ? 0
                         : inPieces        ? workingBytes(pieceWidth_, pieceHeight_)
                                           : workingBytes(clipped_.width(), stripRows);
  const uint64_t rest = trees < workingBudget_ ? workingBudget_ - trees : 0;
  decoder_->setHoldLimit(rest / 2);
  pending_.setLimit(rest - rest / 2);
  while (buffer.hasWindow()) {
    const QXRect window = buffer.window().rect();
    const QXRect part = window.intersect(inBuffer);
    const float share = sceneRows > 0 ? static_cast<float>(window.height()) / static_cast<float>(sceneRows) : 0.0f;
    if (!isEmpty(part)) {
      report(base);
      const QXRect strip = moved(window, requested.x0, requested.y0).intersect(clipped_);
      const QXScenePoint offset{part.x0 - window.x0, part.y0 - window.y0, 0};
      if (inPieces) {
        decodeInPieces(strip, buffer, offset, base, share);
      } else {
        QXRect next = moved(buffer.nextWindow().rect(), requested.x0, requested.y0);
        next = isEmpty(next) ? QXRect{} : next.intersect(clipped_);
        decodeStrip(strip, next, buffer, offset, base, share);
      }
    }
    base += share;
    buffer.advance();
  }
  return buffer.hasWindow();
}

void QXKV2RenderStage::decodeStrip(const QXRect& strip, const QXRect& next, QXSceneBuffer& buffer,
                                   const QXScenePoint& offset, float base, float share) {
  if (QXDelegateHolder* client = reader_.delegateHolder()) replaceDelegateHolder(client);
  report(base);
  current_.reset();
  // What the last strip did not take again is no longer needed.
  workspace_.trim();
  if (next_ && nextRect_ == strip) {
    // The tree prepared by the previous strip: only the rows below what the
    // two strips share are decoded; the shared rows come from the overlap.
    current_ = std::move(next_);
    if (overlap_) {
      std::unique_ptr<QXKV2SubbandNode> fresh = restrictTree(*current_, *overlap_);
      decode(*fresh);
      copyPlanes(*current_, *fresh);
    } else {
      decode(*current_);
    }
    report(base + 0.4f * share);
    if (overlap_) copyPlanes(*current_, *overlap_);
    overlap_.reset();
  } else {
    // The first strip (or one that does not continue the previous): the
    // pending states belong to other rows.
    next_.reset();
    overlap_.reset();
    pending_.clear();
    current_ = buildTree(strip);
    decode(*current_);
    report(base + 0.4f * share);
  }
  next_ = isEmpty(next) ? nullptr : buildTree(next);
  nextRect_ = next;
  overlap_ = next_ ? overlapTree(*current_, *next_) : nullptr;
  synthesizeTree(*current_, delegateHolder_);
  report(base + 0.7f * share);

  copyCurrent(buffer, offset);
}

void QXKV2RenderStage::decodeInPieces(const QXRect& strip, QXSceneBuffer& buffer, const QXScenePoint& offset,
                                      float base, float share) {
  if (QXDelegateHolder* client = reader_.delegateHolder()) replaceDelegateHolder(client);
  discardTrees();
  const int64_t columns = (strip.width() + pieceWidth_ - 1) / pieceWidth_;
  const int64_t rows = (strip.height() + pieceHeight_ - 1) / pieceHeight_;
  const float step = share / static_cast<float>(columns * rows);
  float done = base;
  for (int64_t y = strip.y0; y <= strip.y1; y += pieceHeight_) {
    for (int64_t x = strip.x0; x <= strip.x1; x += pieceWidth_) {
      report(done);
      // Inside the strip, so every corner fits 32 bits.
      const QXRect piece{static_cast<int32_t>(x), static_cast<int32_t>(y),
                         static_cast<int32_t>(std::min<int64_t>(x + pieceWidth_ - 1, strip.x1)),
                         static_cast<int32_t>(std::min<int64_t>(y + pieceHeight_ - 1, strip.y1))};
      pending_.clear();
      current_ = buildTree(piece);
      decode(*current_);
      synthesizeTree(*current_, delegateHolder_);
      copyCurrent(buffer, QXScenePoint{offset.x + piece.x0 - strip.x0, offset.y + piece.y0 - strip.y0, 0});
      current_.reset();
      done += step;
    }
  }
  pending_.clear();
}

void QXKV2RenderStage::copyCurrent(QXSceneBuffer& buffer, const QXScenePoint& offset) {
  // The band planes lie in one block: the band map is each plane's offset
  // in floats from band 0's plane inside it.
  const QXKV2SamplePlanes& planes = current_->planes();
  bandMap_.resize(static_cast<size_t>(planes.count()));
  for (int32_t b = 0; b < planes.count(); ++b) {
    if (planes.planeOffset(b) > std::numeric_limits<int32_t>::max()) throw QXUtilException(QXError::kKV2PlaneIndex);
    bandMap_[static_cast<size_t>(b)] = static_cast<int32_t>(planes.planeOffset(b));
  }
  stripProps_.setBandMap(bandMap_.data());
  const int64_t rowBytes = int64_t{current_->width()} * static_cast<int64_t>(sizeof(float));
  if (rowBytes > std::numeric_limits<int32_t>::max()) throw QXUtilException(QXError::kKV2PlaneSize);
  const QXImageDims dims(current_->width(), current_->height());
  buffer.copyFrom(planes.plane(0), dims, static_cast<int32_t>(rowBytes), stripProps_, offset);
}
