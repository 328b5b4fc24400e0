// The render stage of KV2 images: decodes the requested scene strip by strip
// into the scene buffer's windows. For each strip it builds the subband tree
// of the strip's rectangle, decodes its leaves, synthesises it and converts
// the root's float planes into the buffer. Consecutive strips share the
// coefficient rows both need (an overlap tree) and the resume states of
// code-blocks that run across strips, so no code-block row is decoded twice.
//
// Working memory (the trees, their planes and the synthesis temporaries,
// the band blocks kept for the strips and the code-block states handed from
// strip to strip; the scene buffer is the caller's) stays within a fixed
// budget whatever the scene's shape and the file's blocks: a strip whose
// trees would need more is decoded in pieces of fewer columns, and if need
// be fewer rows, one after the other, and the band blocks and states share
// what the trees leave (beyond it band blocks are read again and
// code-blocks decoded again from their start when needed). Pieces give the
// same pixels as whole strips.
#pragma once

#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/scene/QXRect.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2LeafDecoder.h"
#include "raster/kv2/QXKV2SubbandNode.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV2Decoder;
class QXKV2ImageReader;
class QXMetadataHolder;
class QXSceneBuffer;

class QXKV2RenderStage : public QXRenderStage {
 public:
  // A stage over the reader (which must outlive it), working on its own
  // duplicate of the reader's decoder unless that one is shared. Levels,
  // magnifications included, are supported.
  explicit QXKV2RenderStage(QXKV2ImageReader& reader);
  ~QXKV2RenderStage() override;

  // Opens the decoder's stream.
  void beginRender() override;
  // Decodes the requested scene at the stage's level into the buffer's
  // windows and answers the buffer's last hasWindow (false). The parts of
  // the scene outside the image are left to the buffer's fill. Failures of
  // the decoder, the tree, the synthesis and the conversion pass out
  // unchanged; 8040 when the client interrupts.
  bool render(QXSceneBuffer& buffer) override;
  // Discards the trees and the pending states, closes the decoder's stream
  // (unless kept open) and reports progress 1.0.
  void endRender() override;

  // Layout of the strips handed to the buffer: planar floats of the strip
  // colour space, bits per sample from the metadata.
  const QXPixelProps& stripProps() const { return stripProps_; }

  // RGB images are decoded in YIQ, CMYK images in YIQK, others as they are.
  static int32_t stripColorSpace(int32_t imageColorSpace);
  // "IMAGE::BITS_PER_SAMPLE" when present and at least 2, else 8; 32 or more
  // is refused with 13022 (no sample range of that width can be formed).
  static int32_t bitsPerSample(const QXMetadataHolder* metadata);

  // The working memory a render may use beyond its scene buffer: its trees
  // and, in halves of what they leave, the band blocks its decoder keeps
  // (its hold limit) and the pending code-block states (their limit), both
  // set by every render.
  static constexpr uint64_t kWorkingBudget = uint64_t{256} << 20;
  // At most the bytes the trees of a width x height piece of the scene (at
  // the stage's level) need while it is decoded and synthesised, computed in
  // 64 bits (saturating).
  uint64_t workingBytes(int64_t width, int64_t height) const;
  // Another budget than kWorkingBudget (tests use small ones).
  void setWorkingBudget(uint64_t bytes) { workingBudget_ = bytes; }

 private:
  void decodeStrip(const QXRect& strip, const QXRect& next, QXSceneBuffer& buffer, const QXScenePoint& offset,
                   float base, float share);
  // The largest piece (halving columns, then rows, then columns again) whose
  // trees fit the budget; 8035 when not even one pixel fits.
  void choosePieceSize(int64_t width, int64_t height);
  // Decodes the strip piece by piece, each on its own, without trees or
  // code-block states shared with other pieces.
  void decodeInPieces(const QXRect& strip, QXSceneBuffer& buffer, const QXScenePoint& offset, float base,
                      float share);
  // Hands the current tree's root planes to the buffer at offset.
  void copyCurrent(QXSceneBuffer& buffer, const QXScenePoint& offset);
  std::unique_ptr<QXKV2SubbandNode> buildTree(const QXRect& rect);
  void decode(QXKV2SubbandNode& tree);
  void report(float fraction);
  void discardTrees();

  QXKV2ImageReader& reader_;
  QXKV2Decoder* decoder_;
  std::unique_ptr<QXKV2Decoder> ownedDecoder_;
  QXPixelProps stripProps_;
  QXRect clipped_;
  QXKV2PendingList pending_;
  // Declared before the trees: their planes go back to it.
  QXKV2Workspace workspace_;
  std::vector<int32_t> bandMap_;
  std::unique_ptr<QXKV2SubbandNode> current_;
  std::unique_ptr<QXKV2SubbandNode> next_;
  QXRect nextRect_;
  std::unique_ptr<QXKV2SubbandNode> overlap_;
  uint64_t workingBudget_ = kWorkingBudget;
  int64_t pieceWidth_ = 0;
  int64_t pieceHeight_ = 0;
};
