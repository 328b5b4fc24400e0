// Our own KV2 writer for tests: lays out KV2 files byte by byte from given
// quantised indices (header, subband table, optional metadata pointer and
// block, subband headers with block records, band blocks with canonical
// Huffman tables, code-blocks with byte stuffing, empty code-blocks, the
// two-byte trailer). A forward transform and quantiser go on top: they fill
// one index plane per subband and band and hand them to tileSubband.
#pragma once

#include "raster/framework/metadata/QXTagTable.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv2test {

// ---- Entropy coding ----------------------------------------------------

// One symbol of the run-and-value alphabet with its extra bits.
struct Token {
  uint8_t symbol;
  uint8_t extraBits;  // 0, 8 or 16
  uint16_t extra;
};

// Codes samples in raster order: runs of zeros as 1..100 (short), 105 (up to
// 255) or 106 (up to 65535, repeated for longer runs), values -73..75 as
// literals, up to +/-255 as 101/102, up to -32768..32768 as 103/104.
// Throws std::invalid_argument for a value no symbol can carry.
std::vector<Token> tokenize(const int32_t* samples, size_t count);

// A band block's table: the 16 code-length counts and the symbol values in
// code order.
struct HuffmanDesc {
  std::array<uint8_t, 16> counts{};
  std::vector<uint8_t> symbols;
};

// Code lengths from symbol frequencies (256 entries), limited to 16 bits;
// symbols of frequency 0 get no code. A lone symbol gets a 1-bit code.
HuffmanDesc buildHuffman(const std::vector<uint64_t>& frequencies);
// The table for a token list.
HuffmanDesc huffmanFor(const std::vector<Token>& tokens);

// FF A3, the tokens' codes and extra bits with FF 00 stuffing, the last byte
// padded with 1 bits. Throws std::invalid_argument for a symbol the table
// has no code for.
std::vector<uint8_t> encodeCodeBlock(const std::vector<Token>& tokens, const HuffmanDesc& table);
// An empty code-block: the marker alone (the next structure's FF xx follows).
std::vector<uint8_t> emptyCodeBlock();

// ---- File structure ----------------------------------------------------

struct BandBlockDesc {
  bool present = true;
  float step = 1.0f;
  uint32_t codeBlockWidth = 32;
  uint32_t codeBlockHeight = 32;
  // The block's indices, row-major, (x1 - x0 + 1) x (y1 - y0 + 1).
  std::vector<int32_t> indices;
  // Code-blocks whose indices are all zero are written empty.
  bool emptyWhenZero = true;
  // Test hooks: a table written instead of the one built from the tokens'
  // frequencies (it must still code every token unless rawCodeBlocks covers
  // them), and code-blocks written verbatim (marker included).
  std::optional<HuffmanDesc> table;
  std::map<uint32_t, std::vector<uint8_t>> rawCodeBlocks;
};

struct BlockDesc {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive, subband coordinates
  std::vector<BandBlockDesc> bands;          // one per image band
};

struct SubbandDesc {
  uint8_t ditherColumn = 0;
  uint8_t ditherRow = 0;
  std::vector<BlockDesc> blocks;
};

// A metadata entry as the metadata block stores it (the framework's tag
// types: 1 UINT8, 2 UINT16, 3 UINT32, 5 STRING, 6 FLOAT32, 7 FLOAT64,
// 8 SINT8, 9 SINT16, 10 SINT32). Numbers for numeric types, strings for 5.
struct MetadataEntry {
  std::string name;
  uint32_t type = 3;
  std::vector<uint32_t> dims;
  std::vector<double> numbers;
  std::vector<std::string> strings;
};

struct ImageDesc {
  std::array<uint8_t, 3> version{1, 0, 0};
  uint32_t bands = 1;
  uint32_t levels = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // 3 x levels + 1, in file order.
  std::vector<SubbandDesc> subbands;
  // Writes FF D0 and the pointer after the table, and the block (FF D1, the
  // entries, "IMAGE::EOM") after the last code-block.
  bool withMetadata = false;
  std::vector<MetadataEntry> metadata;
  // Test hook: the u32 written after FF D0 instead of the block's offset.
  std::optional<uint32_t> metadataPointerValue;
  // Test hook for large files: the file holds this many zero bytes after the
  // table and pointer; they are left out of the bytes written (a
  // TestStream with the same gap supplies them) but every offset counts them.
  uint64_t gapAfterTable = 0;
};

// Where the writer put everything (absolute file offsets).
struct BandLayout {
  uint64_t offset = 0;  // 0 for an absent band
  std::vector<uint64_t> codeBlockOffsets;
  std::vector<uint64_t> codeBlockSizes;  // bytes written, marker included
};
struct BlockLayout {
  uint64_t recordOffset = 0;
  std::vector<BandLayout> bands;
};
struct SubbandLayout {
  uint64_t offset = 0;
  std::vector<BlockLayout> blocks;
};
struct Layout {
  uint64_t metadataPointerOffset = 0;  // 0 when there is none
  uint64_t metadataOffset = 0;         // 0 when there is none
  std::vector<SubbandLayout> subbands;
  uint64_t fileSize = 0;  // with the gap
  uint64_t gapAt = 0;     // where the left-out gap starts in the bytes
  uint64_t gapSize = 0;
};

// An image of the given header with 3 x levels + 1 subbands and no blocks.
ImageDesc makeImage(uint32_t width, uint32_t height, uint32_t levels, uint32_t bands);

// The full size of subband i of an image (the decoder's own rule).
struct Extent {
  uint32_t width, height;
};
Extent subbandSize(uint32_t width, uint32_t height, uint32_t levels, uint32_t subband);

// How tileSubband cuts a subband into blocks.
struct TileOptions {
  uint32_t blockWidth = 64;
  uint32_t blockHeight = 64;
  uint32_t codeBlockWidth = 32;
  uint32_t codeBlockHeight = 32;
  // Alternate block rows start half a block to the right (a brick wall).
  bool brick = false;
  bool emptyWhenZero = true;
};

// Cuts whole-subband index planes (one per band, each width x height,
// row-major; a null plane makes that band absent) into blocks. steps holds
// one quantisation step per band. A subband of zero width or height gets no
// blocks.
SubbandDesc tileSubband(uint32_t width, uint32_t height, const std::vector<const int32_t*>& bandPlanes,
                        const std::vector<float>& steps, const TileOptions& options = {});

// The whole file.
std::vector<uint8_t> writeKV2(const ImageDesc& image, Layout* layout = nullptr);

// The metadata block alone (version 1, the entries, "IMAGE::EOM").
std::vector<uint8_t> metadataBlock(const std::vector<MetadataEntry>& entries);

// The entries of a framework tag table (filled with tagTableAdd), without
// its "IMAGE::SOM" and "IMAGE::EOM", ready for ImageDesc::metadata.
std::vector<MetadataEntry> entriesFromTagTable(const QXTagTable& table);

// Writes bytes to a file; throws std::runtime_error on failure.
void saveFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kv2test
