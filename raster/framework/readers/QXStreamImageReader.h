// The reader of an image held in a byte stream: it reads the five header
// bytes, builds the matching decoder's reader, takes over that reader's
// georeferencing, dither flag, colour map, dynamic range and pixel properties,
// and forwards most operations to it.
#pragma once

#include "raster/framework/readers/QXImageReader.h"

#include <cstdint>
#include <memory>

class QXStream;

class QXStreamImageReader : public QXImageReader {
 public:
  // Reader modes 0 to 7 go unchanged to the decoder's reader; 1, 3, 5 and 7
  // keep the stream open. The stream is not owned. Reads nothing.
  QXStreamImageReader(int32_t mode, QXStream* stream, QXDelegateHolder* delegateHolder);
  ~QXStreamImageReader() override;

  // Reads the header at offset 0 and builds the decoder's reader:
  // "ombl" then a version byte, compared as a signed byte: 3 is the newer
  // generation (the stream goes back to 0 for it), below 3 (0 to 2, 128 to
  // 255) the older one (the stream stays just after the header), 4 to 127
  // are refused. Throws 13002 (stream not open), 13003 (seek failed), 13006
  // (fewer than five bytes), 13021 (wrong magic or version), and whatever the
  // decoder's reader throws.
  void dispatchFormat();

  int32_t width() override;
  int32_t height() override;
  int32_t numBands() override;
  int32_t numLevels() override;
  bool reserved5() override;
  QXPixelValue noDataPixel() override;
  void getVersion(uint8_t* out) override;
  QXMetadataHolder* metadata() override;
  QXKV2Decoder* decoder() override;
  QXRenderStage* createRenderStage() override;
  bool isKV3() override { return kv3Reader_ != nullptr; }
  bool formatFlag() override;
  int32_t blockSize() override;
  bool hasKV2Data() override;

  bool hasKV3Header() const { return kv3Header_; }
  int32_t mode() const { return mode_; }

 protected:
  // Destroys the decoder's reader (the older one, then the newer one).
  void releaseDecoderReaders();

  QXStream* stream_;

 private:
  // The decoder's reader; 13002 when none was built.
  QXImageReader& inner() const;

  int32_t mode_;
  bool kv3Header_ = false;
  std::unique_ptr<QXImageReader> kv2Reader_;
  std::unique_ptr<QXImageReader> kv3Reader_;
  QXImageReader* inner_ = nullptr;
};
