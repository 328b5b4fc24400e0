// The metadata of a KV2 file: the block that the metadata pointer after the
// subband table leads to, loaded once into a metadata database.
#pragma once

#include "raster/framework/metadata/QXMetadata.h"

class QXStream;

class QXKV2MetadataReader : public QXMetadataDatabase {
 public:
  // The stream must be open (13001). Reads the metadata; a file without
  // readable metadata leaves the database empty. The stream is closed
  // afterwards when a block was found.
  explicit QXKV2MetadataReader(QXStream* stream);

  // Positions the stream at the metadata block (after its FF D1): 13004 when
  // the level count or the pointer cannot be read or the pointer is missing
  // or unusable, 13005 when the block's marker is missing. True on success.
  static bool locate(QXStream* stream);
  // Loads the block; true when one was loaded. Every failure answers false
  // and leaves the database as it was.
  bool read(QXStream* stream);
};

class QXKV2MetadataHolder : public QXMetadataHolder {
 public:
  // Owns a QXKV2MetadataReader over the stream.
  explicit QXKV2MetadataHolder(QXStream* stream);
};
