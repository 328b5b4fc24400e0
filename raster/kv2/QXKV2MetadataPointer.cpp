/*
 * Seeks to the place computed from the level count and reads a two-byte mark, then a u32 offset;
 * marked is set only once both were read.
 */
#include "raster/kv2/QXKV2MetadataPointer.h"

#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/kv2/QXKV2File.h"

QXKV2MetadataPointer readKV2MetadataPointer(QXStream* stream, uint32_t levels, uint64_t fileSize) {
  QXKV2MetadataPointer pointer;
  if (stream->seek(static_cast<int64_t>(QXKV2File::metadataPointerOffset(levels)), QXStream::kFromStart) != 0)
    return pointer;
  QXBigEndianIO io(stream);
  uint8_t mark[2];
  uint32_t offset = 0;
  if (!io.readBytes(mark, 2) || mark[0] != QXKV2File::kMarker || mark[1] != QXKV2File::kMetadataPointerMark)
    return pointer;
  if (!io.readUInt32(&offset)) return pointer;
  pointer.marked = true;
  pointer.offset = offset;
  // In a file of 100 bytes, offset 99 is usable and 100 is not.
  pointer.usable = offset < fileSize;
  return pointer;
}
