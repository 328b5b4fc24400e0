// The library's one exception type and its table of error codes.
//
// Every failure of the raster library is reported either by throwing a
// QXUtilException carrying one of the codes below, or (in the low-level
// wrappers and streams) by returning the same code as an integer, with 0 for
// success. Codes are grouped by component; each family keeps its codes here,
// in this one table.
#pragma once

#include <cstdint>

class QXUtilException {
 public:
  explicit QXUtilException(int32_t code) : code_(code) {}
  QXUtilException(const QXUtilException&) = default;
  QXUtilException& operator=(const QXUtilException&) = default;
  virtual ~QXUtilException();

  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

namespace QXError {

inline constexpr int32_t kOk = 0;

// Streams: generic failure (open, close, seek or mode not possible); also
// what lastError answers for file, stdio and sub-streams.
inline constexpr int32_t kStreamFailure = 1;

// Synchronisation and memory (3000s).
inline constexpr int32_t kNullHandle = 3001;          // empty stream handle dereferenced
inline constexpr int32_t kOutOfMemory = 3001;         // a heap allocation failed
inline constexpr int32_t kCriticalSection = 3010;     // used before init, or init twice
inline constexpr int32_t kCloseHandleFailed = 3020;   // CloseHandle failed
inline constexpr int32_t kWaitFailed = 3021;          // WaitForSingleObject answered WAIT_FAILED
inline constexpr int32_t kReleaseMutexFailed = 3022;  // ReleaseMutex failed

// Value reading and writing, metadata values and records (5000s).
inline constexpr int32_t kTagTableUnusable = 5001;  // tag table not created or not usable
inline constexpr int32_t kTypedIOFailed = 5003;     // typed read/write on a standard stream failed
inline constexpr int32_t kValueType = 5004;         // metadata value not convertible to the type asked
inline constexpr int32_t kScalarShape = 5005;       // shape 1 with dimensions other than 1 x 1
inline constexpr int32_t kVectorShape = 5006;       // shape 2 with dim1 not above 1 or dim2 not 1
inline constexpr int32_t kArrayShape = 5007;        // shape 3 with a dimension not above 1
inline constexpr int32_t kUnknownShape = 5008;      // unknown shape code

// Scene geometry (6000s).
inline constexpr int32_t kNegativeSize = 6001;   // negative width or height
inline constexpr int32_t kInvertedRect = 6002;   // second corner before the first
inline constexpr int32_t kLevelMismatch = 6003;  // corners or scenes of different levels

// Pixel conversion (11000s).
inline constexpr int32_t kColorMap = 11001;             // colour map could not be built
inline constexpr int32_t kNoStripConverter = 11002;     // scene buffer: no converter for a strip
inline constexpr int32_t kSceneBufferStrip = 11005;     // scene buffer: strip handling failed
inline constexpr int32_t kNoPixelConverter = 11006;     // pixel value: no converter for the pair

// Image readers (13000s).
inline constexpr int32_t kReaderStreamNotOpen = 13002;   // stream not open or cannot be opened
inline constexpr int32_t kReaderStreamPosition = 13003;  // stream could not be positioned or closed
inline constexpr int32_t kReaderHeaderShort = 13006;     // the five header bytes could not be read
inline constexpr int32_t kReaderBadHeader = 13021;       // wrong magic or unknown version byte
inline constexpr int32_t kReaderUnsupported = 13022;     // unsupported data type or colour scheme

// Converters (15000s).
inline constexpr int32_t kConverterSpaces = 15001;        // colour spaces do not fit the converter
inline constexpr int32_t kConverterSampleBytes = 15002;   // wrong bytes per sample
inline constexpr int32_t kConverterNegativeRange = 15003; // negative range
inline constexpr int32_t kConverterSameSpace = 15004;     // same-space converter given two spaces
inline constexpr int32_t kConverterNoBuffer = 15005;      // a buffer is missing
inline constexpr int32_t kConverterColorMap = 15006;      // bad colour-map layout

// Streams (145000s).
inline constexpr int32_t kStdioOpenFailed = 145003;  // stdio stream: the file could not be opened
inline constexpr int32_t kStreamArgument = 145011;   // null argument, offset does not fit, target outside a window
inline constexpr int32_t kStreamAlreadyOpen = 145012;  // open called on an open stream
inline constexpr int32_t kStreamNoMemory = 145013;     // memory stream: memory could not be obtained

// Results of the C-style tag-table functions and the metadata block reader:
// returned, never thrown.
inline constexpr int32_t kTagFailed = -1;       // short read, missing end mark, long name, absent entry
inline constexpr int32_t kTagNoMemory = -3;     // the entry array could not grow
inline constexpr int32_t kTagTableFreed = -4;   // the table's state is negative
inline constexpr int32_t kTagBadVersion = -5;   // block version above 1
inline constexpr int32_t kTagNullArgument = -6; // null table or null required argument
inline constexpr int32_t kTagTooManyDims = -7;  // more than two dimensions given to add
inline constexpr int32_t kTagBadDimCount = -8;  // block entry with a dimension count outside 0..10
inline constexpr int32_t kTagBadRow = -9;       // row index outside the table

// The decoders' families (container status 2001-2015, older decoder
// 8001-8040, reader codes 13004-13020) are kept below by their owners.

}  // namespace QXError
