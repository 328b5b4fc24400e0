/*
 * Converts between the eight signature bytes, magic in 0 to 3 and version in 4 to 7, and the
 * stored version.
 */
#include "raster/kv3/QXKV3Signature.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXFileSignature.h"
#include "raster/framework/io/QXStream.h"
#include "raster/kv3/QXKV3File.h"

#include <cstring>

void QXKV3Signature::setCurrent() { std::memcpy(version_, QXKV3File::kCurrentVersion, 4); }

void QXKV3Signature::assign(const uint8_t version[4]) { std::memcpy(version_, version, 4); }

int32_t QXKV3Signature::write(QXStream& stream) const {
  uint8_t bytes[QXKV3File::kSignatureSize];
  std::memcpy(bytes, kQXFileSignature, 4);
  std::memcpy(bytes + 4, version_, 4);
  return stream.write(bytes, sizeof bytes) == sizeof bytes ? QXError::kOk : QXError::kKV3Write;
}

int32_t QXKV3Signature::read(QXStream& stream) {
  uint8_t bytes[QXKV3File::kSignatureSize];
  if (stream.read(bytes, sizeof bytes) != sizeof bytes) return QXError::kKV3Read;
  if (!hasFileSignature(bytes)) return QXError::kKV3Format;
  // Stored before it is judged, so a caller can still look at a refused version.
  std::memcpy(version_, bytes + 4, 4);
  return isAccepted() ? QXError::kOk : QXError::kKV3Format;
}

// version_[0] plays no part. As a signed byte, 200 is -56 and passes the upper limit, while 120
// does not.
bool QXKV3Signature::isAccepted() const {
  return version_[1] == QXKV3File::kVersion1 && version_[2] == QXKV3File::kVersion2 &&
         static_cast<int8_t>(version_[3]) <= QXKV3File::kMaxVersion3;
}

bool QXKV3Signature::isCurrent() const { return std::memcmp(version_, QXKV3File::kCurrentVersion, 4) == 0; }
