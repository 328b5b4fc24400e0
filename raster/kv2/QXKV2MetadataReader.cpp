/*
 * Loads the metadata block once, during construction: read has locate check the pointer and leave
 * the stream just past the block's marker, lets a tag table parse from there, then adds the
 * records to this database. locate reports failure by QXUtilException, which read turns into
 * false.
 */
#include "raster/kv2/QXKV2MetadataReader.h"

#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/metadata/QXTagTable.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2File.h"
#include "raster/kv2/QXKV2MetadataPointer.h"

namespace {
// Offset of the level count in the file header.
constexpr int64_t kLevelCountOffset = 11;
}  // namespace

QXKV2MetadataReader::QXKV2MetadataReader(QXStream* stream) {
  // Thrown outside read's try block, so this one reaches the caller; the result of read is
  // dropped.
  if (!stream || !stream->isOpen()) throw QXUtilException(QXError::kReaderNoStream);
  read(stream);
}

bool QXKV2MetadataReader::locate(QXStream* stream) {
  QXBigEndianIO io(stream);
  // The end position gives the file size that the pointer's offset is held against.
  if (stream->seek(0, QXStream::kFromEnd) != 0) throw QXUtilException(QXError::kKV2MetadataPointer);
  const int64_t size = stream->tell();
  uint32_t levels = 0;
  if (size < 0 || stream->seek(kLevelCountOffset, QXStream::kFromStart) != 0 || !io.readUInt32(&levels))
    throw QXUtilException(QXError::kKV2MetadataPointer);
  const QXKV2MetadataPointer pointer = readKV2MetadataPointer(stream, levels, static_cast<uint64_t>(size));
  if (!pointer.usable) throw QXUtilException(QXError::kKV2MetadataPointer);
  uint8_t mark[2];
  if (stream->seek(pointer.offset, QXStream::kFromStart) != 0 || !io.readBytes(mark, 2) ||
      mark[0] != QXKV2File::kMarker || mark[1] != QXKV2File::kMetadataMark)
    throw QXUtilException(QXError::kKV2MetadataMarker);
  return true;
}

bool QXKV2MetadataReader::read(QXStream* stream) {
  try {
    locate(stream);
    QXTagTable table;
    const int32_t status = table.readMetadataBlock(stream);
    // Closed before the status is looked at, so a block that fails to parse leaves the stream
    // closed too; a throw from locate skips this.
    if (stream->close() != 0) throw QXUtilException(QXError::kReaderStreamPosition);
    if (status < 0) return false;
    // Imported aside first, so that a failing import leaves nothing behind.
    QXMetadataDatabase loaded;
    loaded.importTagTable(table);
    for (const auto& entry : loaded.records()) add(entry.second);
    return true;
  } catch (const QXUtilException&) {
    return false;
  }
}

QXKV2MetadataHolder::QXKV2MetadataHolder(QXStream* stream) : QXMetadataHolder(new QXKV2MetadataReader(stream)) {}
