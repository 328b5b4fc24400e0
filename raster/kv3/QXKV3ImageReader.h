// The image reader of KV3 files. The format dispatch builds it over a file
// whose first version byte is 3. It opens the container, builds the
// single-image chain (image information, subblock source) and sets the
// reader's pixel properties, dynamic range, georeferencing, metadata and
// no-data samples from the image's records. A file of several images is a
// mosaic: its chain is the mosaic's image information, data source and
// stage. Rendering comes with the render stage.
#pragma once

#include "raster/framework/readers/QXImageReader.h"
#include "raster/framework/readers/QXInterruptDelegate.h"
#include "raster/framework/readers/QXProgressDelegate.h"

#include <cstdint>
#include <memory>

class QXDelegateHolder;
class QXImageStage;
class QXKV2EmbeddedImageFactory;
class QXKV3Container;
class QXKV3DataSource;
class QXKV3ImageInfo;
class QXKV3MetadataHolder;
class QXKV3MosaicImageInfo;
class QXStream;

// Progress of a KV3 pipeline passed to the render stage's delegate holder.
class QXProgressAdaptor : public QXProgressDelegate {
 public:
  explicit QXProgressAdaptor(QXDelegateHolder& holder) : holder_(holder) {}
  int32_t progress(float fraction) override;

 private:
  QXDelegateHolder& holder_;
};

// 2007 when the holder says the client interrupted.
class QXInterruptAdaptor : public QXInterruptDelegate {
 public:
  explicit QXInterruptAdaptor(QXDelegateHolder& holder) : holder_(holder) {}
  int32_t check() override;

 private:
  QXDelegateHolder& holder_;
};

class QXKV3ImageReader : public QXImageReader {
 public:
  // The stream is not owned. Throws the container's statuses translated
  // (13003 to 13018), 13009 for unreadable metadata and 13022 for a band
  // count or sample type the colour space and data types cannot carry. The
  // mode changes nothing (the memory model comes from QX_KV3_MEMORY_MODEL).
  QXKV3ImageReader(QXStream* stream, QXDelegateHolder* delegateHolder, bool keepOpen, int32_t mode);
  ~QXKV3ImageReader() override;

  int32_t width() override { return width_; }
  int32_t height() override { return height_; }
  int32_t numBands() override;
  int32_t numLevels() override;
  // The first three of the four version bytes.
  void getVersion(uint8_t* out) override;
  QXMetadataHolder* metadata() override;
  // A new render stage over the chain (deleted before the reader); null when
  // the image's colour space has no bands to render.
  QXRenderStage* createRenderStage() override;
  bool isKV3() override { return true; }
  bool formatFlag() override;
  int32_t blockSize() override;
  bool hasKV2Data() override;
  // Construction has read everything already.
  void initFromMetadata() override {}

  QXKV3Container& container() { return *container_; }
  QXKV3ImageInfo& imageInfo() { return *info_; }
  QXKV3DataSource& dataSource() { return *source_; }
  // The chain's last link: the mosaic stage of a mosaic, the strip stage of
  // a single image.
  QXImageStage* lastStage() { return stage_.get(); }
  // The strip height of embedded KV2 tiles.
  static constexpr uint32_t kKV2TileStripRows = 32;
  QXProgressDelegate* progressAdaptor() { return progress_.get(); }
  QXInterruptDelegate* interruptAdaptor() { return interrupt_.get(); }

 private:
  void setProperties();

  QXStream* stream_;
  std::unique_ptr<QXProgressAdaptor> progress_;
  std::unique_ptr<QXInterruptAdaptor> interrupt_;
  std::unique_ptr<QXKV3Container> container_;
  std::unique_ptr<QXKV2EmbeddedImageFactory> kv2Tiles_;
  std::unique_ptr<QXKV3ImageInfo> info_;
  QXKV3MosaicImageInfo* mosaicInfo_ = nullptr;
  std::unique_ptr<QXKV3DataSource> source_;
  std::unique_ptr<QXImageStage> stage_;
  std::unique_ptr<QXKV3MetadataHolder> metadata_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t colorSpace_ = 0;
};
