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
// Answered, not thrown, by the mapping of a rectangle between levels when the
// rectangle lies outside the image at its own level.
inline constexpr int32_t kRectOutsideImage = 2009;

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
inline constexpr int32_t kReaderNoDecoder = 13023;       // no decoder of the file's generation is built in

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

// KV3 container statuses (2000s): answered, never thrown, by every operation
// of the KV3 container layer; the reader's boundary throws them as the
// reader codes further down. 2003, 2008 and 2011 to 2013 are never raised.
inline constexpr int32_t kKV3Read = 2001;         // a short or failed read, inconsistent data, a negative position while reading
inline constexpr int32_t kKV3Write = 2002;        // a short or failed write, a failed tell while writing
inline constexpr int32_t kKV3Status2003 = 2003;
inline constexpr int32_t kKV3NoStream = 2004;     // a failed tell, or no stream where one is needed
inline constexpr int32_t kKV3Range = 2005;        // a value out of its range
inline constexpr int32_t kKV3Format = 2006;       // wrong magic or version, reserved header bits, unsupported flags or tag bytes
inline constexpr int32_t kKV3Interrupted = 2007;  // the client interrupted
inline constexpr int32_t kKV3Status2008 = 2008;
inline constexpr int32_t kKV3NotFound = 2009;     // an object, level or region asked for does not exist (= kRectOutsideImage)
inline constexpr int32_t kKV3Absent = 2010;       // no type descriptor, a required object absent, opened twice, a mode not handled
inline constexpr int32_t kKV3Status2011 = 2011;
inline constexpr int32_t kKV3Status2012 = 2012;
inline constexpr int32_t kKV3Status2013 = 2013;
inline constexpr int32_t kKV3NotSupported = 2014; // recognised but not supported
inline constexpr int32_t kKV3BadKind = 2015;      // an index kind or decoding preset outside the defined ones

// Older wavelet decoder (8000s): block access, entropy decoding, subband tree,
// synthesis.
inline constexpr int32_t kKV2PlaneIndex = 8001;         // plane index out of range, no plane to dequantise
inline constexpr int32_t kKV2Version = 8002;            // unsupported version bytes
inline constexpr int32_t kKV2Magic = 8003;              // magic is not "ombl"
inline constexpr int32_t kKV2Read = 8005;               // seek failed, or a short read of a data field
inline constexpr int32_t kKV2Close = 8006;              // closing the stream failed
inline constexpr int32_t kKV2Marker = 8007;             // a subband or band-block marker is missing
inline constexpr int32_t kKV2RegionOutside = 8008;      // a node region outside its subband
inline constexpr int32_t kKV2MagnifiedDepth = 8009;     // depth out of range with magnification
inline constexpr int32_t kKV2Depth = 8010;              // depth out of range
inline constexpr int32_t kKV2CopyShape = 8011;          // tree shapes differ in a plane copy
inline constexpr int32_t kKV2OverlapDepth = 8012;       // depths differ in an overlap
inline constexpr int32_t kKV2OverlapShape = 8013;       // shapes differ in an overlap
inline constexpr int32_t kKV2RegionRows = 8014;         // a region outside the expected rows
inline constexpr int32_t kKV2RestrictDepth = 8015;      // depths differ in a restriction
inline constexpr int32_t kKV2RestrictShape = 8016;      // shapes differ in a restriction
inline constexpr int32_t kKV2PlaneSize = 8017;          // a plane of another size put into a node
inline constexpr int32_t kKV2DecodedOutside = 8018;     // a decoded rectangle outside its plane
inline constexpr int32_t kKV2PlaneCount = 8019;         // plane counts differ
inline constexpr int32_t kKV2CursorMoved = 8020;        // a plane cursor repositioned after it moved
inline constexpr int32_t kKV2CodeBlockMarker = 8021;    // a code-block does not start with its marker
inline constexpr int32_t kKV2InvalidCode = 8022;        // a bit sequence reaches no symbol
inline constexpr int32_t kKV2SourceRows = 8023;         // a source region not inside the target's rows
inline constexpr int32_t kKV2LowRange = 8024;           // synthesis: low-horizontal children's x ranges differ
inline constexpr int32_t kKV2LowStride = 8025;          // synthesis: their strides differ
inline constexpr int32_t kKV2HighRange = 8026;          // synthesis: high-horizontal children's x ranges differ
inline constexpr int32_t kKV2HighStride = 8027;         // synthesis: their strides differ
inline constexpr int32_t kKV2RowCount = 8028;           // synthesis: the halves hold different row counts
inline constexpr int32_t kKV2DitherPlanes = 8029;       // dither asked for on more than one plane
inline constexpr int32_t kKV2Header = 8030;             // stream cannot be opened or rewound; short header field
inline constexpr int32_t kKV2HuffmanTable = 8031;       // more than 256 symbols, over-subscribed lengths, tree too big
inline constexpr int32_t kKV2SymbolsExhausted = 8032;   // a code-block's symbols end before its samples do
inline constexpr int32_t kKV2BlockGeometry = 8033;      // empty, inverted or out-of-subband block; code-block size 0
inline constexpr int32_t kKV2FileBounds = 8034;         // a count, offset or length the file cannot hold
inline constexpr int32_t kKV2WorkingBudget = 8035;      // not even one pixel of the scene decodes within the render's working-memory budget
inline constexpr int32_t kKV2Interrupted = 8040;        // the client's interrupt delegate asked to stop

// KV2 image reader and its metadata (13000s).
inline constexpr int32_t kReaderNoStream = 13001;        // metadata reader given a stream that is not open
inline constexpr int32_t kKV2MetadataPointer = 13004;    // metadata pointer missing or unreadable
inline constexpr int32_t kKV2MetadataMarker = 13005;     // metadata block marker missing
inline constexpr int32_t kReaderMode = 13019;            // reader mode above 7

// KV3 image reader (13000s): the container statuses as thrown by the reader
// and its render stage (2001 -> 13006, 2004 -> 13003, the others below).
inline constexpr int32_t kKV3ReaderWrite = 13007;        // from 2002
inline constexpr int32_t kKV3Reader13008 = 13008;        // from 2003
inline constexpr int32_t kKV3Metadata = 13009;           // the metadata blob could not be read or parsed
inline constexpr int32_t kKV3ReaderRange = 13010;        // from 2005
inline constexpr int32_t kKV3ReaderFormat = 13011;       // from 2006: not a KV3 file this reader accepts
inline constexpr int32_t kKV3ReaderNotFound = 13012;     // from 2009
inline constexpr int32_t kKV3ReaderAbsent = 13013;       // from 2010: e.g. a file without an image
inline constexpr int32_t kKV3Reader13014 = 13014;        // from 2011
inline constexpr int32_t kKV3Reader13015 = 13015;        // from 2012
inline constexpr int32_t kKV3Reader13016 = 13016;        // from 2013
inline constexpr int32_t kKV3ReaderInterrupted = 13017;  // from 2007
inline constexpr int32_t kKV3ReaderUnsupported = 13018;  // from 2014 and 2015

}  // namespace QXError
