// The render stage of KV3 images: drives the last stage of the reader's
// chain over the requested scene and copies its strips into the scene
// buffer's windows, which may be cut differently from the strips: a window
// takes rows from as many strips as it needs.
//
// A scene too wide for the working-memory budget is read in column pieces,
// window by window, so a render's memory beyond the bitmap stays bounded
// whatever the scene's shape.
#pragma once

#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/scene/QXRect.h"
#include "raster/kv2/QXKV2RenderStage.h"

#include <cstdint>
#include <vector>

class QXImageStage;
class QXKV3DataSource;
class QXKV3ImageInfo;
class QXSceneBuffer;

class QXKV3RenderStage : public QXRenderStage {
 public:
  // Bytes a render may hold beyond its bitmap: the same budget as the
  // older decoder's renders.
  static constexpr uint64_t kWorkingBudget = QXKV2RenderStage::kWorkingBudget;

  // Over the reader's chain (not owned; it outlives the stage).
  QXKV3RenderStage(QXKV3ImageInfo& info, QXKV3DataSource& source, QXImageStage& stage);
  ~QXKV3RenderStage() override;

  // The strip layout: pixel-interleaved samples of the image's colour space
  // and sample width. Answers 0, or 13022 for a colour space without bands
  // (the stage then renders nothing and the reader does not hand it out).
  int32_t setUpColour();

  void beginRender() override {}
  // Throws the stage's statuses translated (13012 for a level or scene the
  // image does not have, 13017 when interrupted), 6001 for a negative width.
  bool render(QXSceneBuffer& buffer) override;
  void endRender() override {}

  const QXPixelProps& stripProps() const { return stripProps_; }
  // Column pieces the last render read the scene in (1 when it fitted).
  int64_t lastPieces() const { return pieces_; }
  // Overrides the budget (tests of the column pieces).
  void setWorkingBudget(uint64_t bytes) { budget_ = bytes; }

 private:
  // Rows of the stage's strips, handed out in order.
  struct RowSource {
    const uint8_t* samples = nullptr;
    int64_t rowsLeft = 0;
    int64_t rowBytes = 0;
  };
  int32_t take(int64_t wanted, const uint8_t** rows, int64_t* taken);
  // Copies rows of the read under way into the current window: `rows`
  // rows of `width` pixels whose first lands at (x, y) of the window.
  void copyRows(QXSceneBuffer& buffer, int64_t rows, int64_t width, int64_t x, int64_t y);
  void readWhole(QXSceneBuffer& buffer, const QXRect& requested);
  void readInPieces(QXSceneBuffer& buffer, const QXRect& requested, int64_t pieceWidth);
  void begin(const QXRect& scene);
  void end();

  QXKV3ImageInfo& info_;
  QXKV3DataSource& source_;
  QXImageStage& stage_;
  QXPixelProps stripProps_;
  std::vector<int32_t> bandMap_;
  int64_t pixelBytes_ = 0;
  QXRect clipped_{0, 0, -1, -1};
  RowSource rows_;
  bool reading_ = false;
  int64_t pieces_ = 0;
  uint64_t budget_ = kWorkingBudget;
};
