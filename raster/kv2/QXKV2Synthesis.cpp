#include "raster/kv2/QXKV2Synthesis.h"

#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2Lifting.h"
#include "raster/kv2/QXKV2SubbandNode.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Lines synthesised together: the columns of a child lie side by side in its
// rows, and the rows of the transposed halves side by side in their lines,
// so a batch is read and lifted position by position.
constexpr int32_t kColumnBatch = QXKV2Lift::kBatchLines;

// Runs the vertical synthesis of every column of low (with high, which may be
// absent when the axis has no high-pass half) over the node's rows into
// out, row by row (pitch floats apart). After each batch the holder is
// asked, once for every column of it, whether to stop.
void columnPass(const QXKV2SubbandNode& low, const QXKV2SubbandNode* high, int32_t band, const QXRect& rows,
                float* out, ptrdiff_t pitch, float* scratch, QXDelegateHolder* holder) {
  const int32_t lines = low.width();
  const float* lowPlane = low.planes().plane(band);
  const float* highPlane = high ? high->planes().plane(band) : nullptr;
  const int32_t highExtent = high ? high->extentY() : 0;
  for (int32_t c = 0; c < lines; c += kColumnBatch) {
    const int32_t count = std::min(kColumnBatch, lines - c);
    inverseLift97LinesByPosition(out + c, pitch, count, rows.y0, rows.y1, lowPlane + c,
                                 highPlane ? highPlane + c : nullptr, low.stride(), low.extentY(), highExtent,
                                 scratch);
    for (int32_t k = 0; k < count; ++k)
      if (holder && holder->isInterrupted()) throw QXUtilException(QXError::kKV2Interrupted);
  }
}

void synthesizeNode(QXKV2SubbandNode& node, QXDelegateHolder* holder) {
  const QXKV2SubbandNode* c00 = node.child(0, 0);
  const QXKV2SubbandNode* c01 = node.child(0, 1);
  const QXKV2SubbandNode* c10 = node.child(1, 0);
  const QXKV2SubbandNode* c11 = node.child(1, 1);
  // Children of a subband with no samples on an axis have no region.
  if (!c01->hasRegion()) c01 = nullptr;
  if (!c10->hasRegion()) c10 = nullptr;
  if (!c11->hasRegion()) c11 = nullptr;
  if (c01 && (c01->region().x0 != c00->region().x0 || c01->region().x1 != c00->region().x1))
    throw QXUtilException(QXError::kKV2LowRange);
  if (c01 && c01->stride() != c00->stride()) throw QXUtilException(QXError::kKV2LowStride);
  if (c10 && c11 && (c10->region().x0 != c11->region().x0 || c10->region().x1 != c11->region().x1))
    throw QXUtilException(QXError::kKV2HighRange);
  if (c10 && c11 && c10->stride() != c11->stride()) throw QXUtilException(QXError::kKV2HighStride);

  const QXRect& r = node.region();
  const int32_t height = node.height();
  const int32_t width = node.width();
  const size_t lowLines = static_cast<size_t>(c00->width());
  const size_t highLines = c10 ? static_cast<size_t>(c10->width()) : 0;
  // The column passes write the halves row by row, so that the row pass
  // finds each row's low-pass and high-pass samples side by side and both
  // passes write contiguous output. Every sample of the halves and of the
  // planes is written before it is read.
  // They, the scratch lines and the planes come from the tree's workspace
  // when it has one.
  QXKV2Workspace* workspace = node.workspace();
  auto temporary = [workspace](size_t n) {
    if (n == 0) return QXKV2FloatBlock();
    return workspace ? workspace->acquire(n) : QXKV2FloatBlock::onHeap(n);
  };
  // Each row of a half has room on either side for the row pass, which
  // lifts it in place.
  constexpr auto kMargin = static_cast<size_t>(QXKV2Lift::kRowMargin);
  const size_t lowPitch = lowLines + 2 * kMargin;
  const size_t highPitch = highLines + 2 * kMargin;
  const QXKV2FloatBlock lowBlock = temporary(lowPitch * static_cast<size_t>(height));
  const QXKV2FloatBlock highBlock = temporary(c10 ? highPitch * static_cast<size_t>(height) : 0);
  float* const lowHalf = lowBlock.data() + kMargin;
  float* const highHalf = c10 ? highBlock.data() + kMargin : nullptr;
  const size_t scratchSize =
      std::max(QXKV2Lift::scratchFloats(r.y0, r.y1), QXKV2Lift::scratchFloats(r.x0, r.x1)) * kColumnBatch;
  std::vector<float> ownScratch;
  std::vector<float>& scratch = workspace ? workspace->liftScratch : ownScratch;
  if (scratch.size() < scratchSize) scratch.resize(scratchSize);
  QXKV2SamplePlanes planes(node.bands(), width, height, QXKV2SamplePlanes::kUninitialised, workspace);
  for (int32_t band = 0; band < node.bands(); ++band) {
    columnPass(*c00, c01, band, r, lowHalf, static_cast<ptrdiff_t>(lowPitch), scratch.data(), holder);
    if (c10) columnPass(*c10, c11, band, r, highHalf, static_cast<ptrdiff_t>(highPitch), scratch.data(), holder);
    float* out = planes.plane(band);
    const int32_t highExtent = c10 ? c10->extentX() : 0;
    for (int32_t y = 0; y < height; ++y)
      inverseLift97RowInPlace(out + static_cast<ptrdiff_t>(y) * width, r.x0, r.x1,
                              lowHalf + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(lowPitch), c00->width(),
                              c10 ? highHalf + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(highPitch) : nullptr,
                              c10 ? c10->width() : 0, c00->extentX(), highExtent);
  }
  node.setPlanes(std::move(planes));
}

}  // namespace

void synthesizeTree(QXKV2SubbandNode& node, QXDelegateHolder* holder) {
  if (!node.hasChildren()) return;
  static constexpr int kOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& hv : kOrder) synthesizeTree(*node.child(hv[0], hv[1]), holder);
  if (node.hasRegion()) synthesizeNode(node, holder);
  node.deleteChildren();
}
