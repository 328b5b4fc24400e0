// The image reader of KV2 files. The format dispatch builds it over a file
// whose first version byte is below 3; the mosaics of the newer generation
// build one over a window of their file. It reads the metadata, chooses the
// decoder variant from the mode, and answers size, bands and levels from the
// decoder.
//
// Modes: 0, 1, 4, 5 indexed; 2, 3 plain; 6, 7 indexed with every decoded
// block kept. Odd modes keep the decoder's stream open between renders.
#pragma once

#include "raster/framework/readers/QXImageReader.h"
#include "raster/kv2/QXKV2Decoder.h"
#include "raster/kv2/QXKV2MetadataReader.h"

#include <cstdint>
#include <memory>

class QXStream;

class QXKV2ImageReader : public QXImageReader {
 public:
  static constexpr int32_t kMaxMode = 7;

  // The stream is not owned; it is closed once the metadata has been read,
  // and the decoder works on a duplicate of it. Throws the decoder's codes,
  // 13001 when the stream cannot be opened for the metadata, 13019 for a mode
  // outside 0..7, 13022 when the header's band count does not fit the colour
  // space, and the metadata's conversion codes.
  QXKV2ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, int32_t mode);
  ~QXKV2ImageReader() override;

  int32_t width() override;
  int32_t height() override;
  int32_t numBands() override;
  int32_t numLevels() override;
  // The three version bytes.
  void getVersion(uint8_t* out) override;
  QXMetadataHolder* metadata() override;
  QXKV2Decoder* decoder() override;
  // The same decoder, for this codec's own render stage.
  QXKV2Decoder& kv2Decoder() { return *decoder_; }
  // A new QXKV2RenderStage over this reader, owned by the caller.
  QXRenderStage* createRenderStage() override;
  bool isKV3() override { return false; }
  bool formatFlag() override { return false; }
  int32_t blockSize() override { return 0; }
  bool hasKV2Data() override { return true; }

 private:
  QXStream* stream_;
  std::unique_ptr<QXKV2MetadataHolder> metadata_;
  std::unique_ptr<QXKV2Decoder> decoder_;
};
