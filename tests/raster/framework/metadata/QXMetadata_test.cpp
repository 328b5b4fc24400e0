// The metadata block reader, the tag table and the metadata database.
#include "raster/framework/io/QXMemoryStream.h"
#include "raster/framework/metadata/QXMetadata.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/metadata/QXTagTable.h"
#include "raster/framework/base/QXUtilException.h"

#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds metadata blocks byte by byte, big-endian.
class BlockWriter {
 public:
  // High byte first, whatever the host order. Each writer returns the builder, so a block can be
  // written as one chain.
  BlockWriter& u16(uint16_t v) { return put({uint8_t(v >> 8), uint8_t(v)}); }
  BlockWriter& u32(uint32_t v) { return put({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
  BlockWriter& byte(uint8_t v) { return put({v}); }
  BlockWriter& f64(double d) {
    uint64_t b;
    // Copies the bits of the double without converting its value; the high half goes out first.
    std::memcpy(&b, &d, 8);
    u32(uint32_t(b >> 32));
    return u32(uint32_t(b));
  }
  // Strings end with a zero byte and carry no length, so an empty text still takes one byte.
  BlockWriter& text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return byte(0);
  }
  BlockWriter& header(uint16_t version = 1) { return u16(version).u16(0); }
  // An entry head: reserved word, name, type, count, ndims and dims.
  BlockWriter& entry(const std::string& name, uint32_t type, uint32_t count, std::vector<uint32_t> dims) {
    u32(0).text(name).u32(type).u32(count).u32(uint32_t(dims.size()));
    for (uint32_t d : dims) u32(d);
    return *this;
  }
  // The end mark: a 16-bit entry with the value 1.
  BlockWriter& end() { return entry("IMAGE::EOM", 2, 1, {1}).u16(1); }
  BlockWriter& put(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// Takes the first n bytes, which lets a test cut a block anywhere; n must not exceed the size of
// the vector.
std::unique_ptr<QXMemoryStream> streamOf(const std::vector<uint8_t>& bytes, size_t n) {
  std::unique_ptr<QXMemoryStream> s(createMemoryStream());
  s->write(bytes.data(), static_cast<uint32_t>(n));
  s->seek(0, QXStream::kFromStart);
  return s;
}

// Passes on the reader's answer: the number of bytes read, or a negative code.
int32_t readBlock(QXTagTable& table, const std::vector<uint8_t>& bytes) {
  auto s = streamOf(bytes, bytes.size());
  return table.readMetadataBlock(s.get());
}

std::string valueText(const QXMetadataValue& v) {
  std::ostringstream out;
  // Strings and empty values are sorted out first, because asDouble throws for both. Numbers print
  // with the stream's usual six digits, so 512345.25 shows as 512345.
  if (v.type() == kQXMetaString) out << '"' << v.text() << '"';
  else if (v.type() == kQXMetaEmpty) out << "-";
  else out << v.asDouble();
  return out.str();
}

// One line per record: name, type of the first value, dims, shape, values.
std::vector<std::string> dump(const QXMetadataDatabase& db) {
  std::vector<std::string> lines;
  for (const auto& [name, r] : db.records()) {
    std::ostringstream line;
    line << name << " type " << r.firstValue().type() << " dims " << r.firstDimension() << "x"
         << r.secondDimension() << " shape " << r.shape() << " :";
    // The second index runs along a row. A vector keeps its values in row 0, whereas an array of
    // 3x2 has two rows of three.
    for (int32_t i = 0; i < r.rowCount(); ++i)
      for (const auto& v : r.row(i)) line << ' ' << valueText(v);
    lines.push_back(line.str());
  }
  return lines;
}

// One line per table entry: name, type, dims and values.
std::vector<std::string> dumpTable(const QXTagTable& t) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < t.size(); ++i) {
    const QXTagEntry& e = t.entry(i);
    std::ostringstream line;
    line << e.name << " type " << e.type << " dims [";
    for (int32_t d = 0; d < e.ndims; ++d) line << (d ? " " : "") << e.dims[d];
    line << "] :";
    for (int32_t k = 0; k < e.elementCount; ++k) {
      // The data pointer has no type of its own, so the entry's type picks the cast. Types other
      // than these three print no values.
      if (e.type == kQXMetaString) line << " \"" << e.strings[k] << '"';
      else if (e.type == kQXMetaUInt16) line << ' ' << static_cast<const uint16_t*>(e.data)[k];
      else if (e.type == kQXMetaUInt8) line << ' ' << int(static_cast<const uint8_t*>(e.data)[k]);
    }
    lines.push_back(line.str());
  }
  return lines;
}

std::vector<std::string> tableNames(const QXTagTable& t) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < t.size(); ++i) names.push_back(t.entry(i).name);
  return names;
}

TEST(QXMetadataBlock, TheSmallestBlockReadsAs37Bytes) {
  const std::vector<uint8_t> block = BlockWriter().header().end().bytes;
  // The header takes 4 bytes. The end mark takes 4 for the reserved word, 11 for the name with its
  // zero, 4 each for type, count, ndims and the one dim, and 2 for the value: 4 + 31 + 2 = 37.
  ASSERT_EQ(block.size(), 37u);
  QXTagTable table;
  EXPECT_EQ(readBlock(table, block), 37);
  // The start mark isn't in the block; the table holds it in slot 0 from the beginning.
  EXPECT_EQ(dumpTable(table), (std::vector<std::string>{"IMAGE::SOM type 2 dims [1] : 1",
                                                         "IMAGE::EOM type 2 dims [1] : 1"}));
  QXMetadataDatabase db;
  db.importTagTable(table);  // only the start and end marks: nothing
  EXPECT_TRUE(db.records().empty());
}

std::vector<uint8_t> richBlock() {
  BlockWriter w;
  w.header();
  w.entry("IMAGE::COLOR_SCHEME", 3, 1, {1}).u32(2);
  // No dims at all makes a single value, shown as 1x1.
  w.entry("IMAGE::BITS_PER_SAMPLE", 2, 1, {}).u16(12);
  w.entry("IMAGE::XY_ORIGIN", 7, 2, {2}).f64(512345.25).f64(0.1 + 1e-12);
  // The first dim is the length of a row, so {3, 2} gives the rows 1 2 3 and 4 5 6.
  w.entry("IMAGE::INPUT_LUT", 1, 6, {3, 2}).put({1, 2, 3, 4, 5, 6});
  // With a first dim of 1, the three values become three rows of one.
  w.entry("IMAGE::GREY_LUT", 1, 3, {1, 3}).put({7, 8, 9});
  w.entry("IMAGE::ONE", 1, 1, {1, 1}).byte(42);
  w.entry("IMAGE::NAMES", 5, 2, {2}).text("first").text("second");
  // Type 10 is read as signed, so 0xFFFFFFFE comes out as -2.
  w.entry("IMAGE::OFFSET", 10, 1, {1}).u32(0xFFFFFFFEu);
  // One value for three elements: 0x8000 reads as -32768 and the other two are filled with 0.
  w.entry("IMAGE::SHORT_FILL", 9, 1, {3}).u16(0x8000);  // fewer values than elements
  // No value bytes follow this head and its count of 7 has no effect. The record gets two empty
  // values from the dim, and its type becomes 11.
  w.entry("IMAGE::OPAQUE", 4, 7, {2});                 // a type without values
  w.entry("IMAGE::CUBE", 1, 1, {1, 1, 1}).byte(5);     // three dims: skipped
  w.end();
  return w.bytes;
}

TEST(QXMetadataBlock, RecordsDumpAsATable) {
  QXTagTable table;
  const std::vector<uint8_t> block = richBlock();
  // The result equals the whole length, so skipped and valueless entries must be stepped over
  // exactly; one byte off would misread the next head.
  EXPECT_EQ(readBlock(table, block), static_cast<int32_t>(block.size()));
  QXMetadataDatabase db;
  db.importTagTable(table);
  EXPECT_EQ(dump(db), (std::vector<std::string>{
                          "IMAGE::BITS_PER_SAMPLE type 2 dims 1x1 shape 1 : 12",
                          "IMAGE::COLOR_SCHEME type 3 dims 1x1 shape 1 : 2",
                          "IMAGE::GREY_LUT type 1 dims 1x3 shape 3 : 7 8 9",
                          "IMAGE::INPUT_LUT type 1 dims 3x2 shape 3 : 1 2 3 4 5 6",
                          "IMAGE::NAMES type 5 dims 2x1 shape 2 : \"first\" \"second\"",
                          "IMAGE::OFFSET type 10 dims 1x1 shape 1 : -2",
                          "IMAGE::ONE type 1 dims 1x1 shape 1 : 42",
                          "IMAGE::OPAQUE type 11 dims 2x1 shape 2 : - -",
                          "IMAGE::SHORT_FILL type 9 dims 3x1 shape 2 : -32768 0 0",
                          "IMAGE::XY_ORIGIN type 7 dims 2x1 shape 2 : 512345 0.1",
                      }));
  // Georeferencing reads doubles: they come through exactly.
  EXPECT_EQ(db.find("IMAGE::XY_ORIGIN").row(0)[1].asDouble(), 0.1 + 1e-12);
  // The dump above rounds to six digits, so the exact values have to be compared apart from it.
  EXPECT_EQ(db.find("IMAGE::XY_ORIGIN").firstValue().asDouble(), 512345.25);
  EXPECT_EQ(db.find("IMAGE::GREY_LUT").row(2)[0].asUInt8(), 9);
}

TEST(QXMetadataBlock, EveryTruncatedPrefixAnswersMinusOne) {
  const std::vector<uint8_t> block = richBlock();
  // A cut may fall inside the header, a name, a number, a string or the end mark. None of these
  // may pass as a complete block.
  for (size_t n = 0; n < block.size(); ++n) {
    QXTagTable table;
    auto s = streamOf(block, n);
    ASSERT_EQ(table.readMetadataBlock(s.get()), -1) << "prefix of " << n << " bytes";
    EXPECT_STREQ(table.entry(0).name, "IMAGE::SOM");
    // The reader must not claim a position beyond the bytes that were there.
    EXPECT_LE(s->tell(), static_cast<int64_t>(n));
  }
}

TEST(QXMetadataBlock, AdversarialBlocks) {
  // One character over the longest name that is accepted, 100; dropping the first character gives
  // the longest valid one.
  const std::string longName(101, 'N');
  // Three entries whose dims each fit the rest of the stream but together
  // promise more elements than it holds.
  const auto promising = [](uint32_t type, std::vector<uint32_t> dims) {
    BlockWriter w;
    w.header();
    // With dims {1, 200}, three entries ask for 600 elements from a block of 339 bytes. Behind any
    // single head more than 200 bytes remain, so a check of one entry at a time would let them
    // pass.
    for (const char* name : {"IMAGE::X1", "IMAGE::X2", "IMAGE::X3"}) w.entry(name, type, 0, dims);
    w.end();
    w.bytes.resize(w.bytes.size() + 200, 0);
    return w.bytes;
  };
  struct Case {
    const char* what;
    // Several dims are chosen for their product: 65536 x 65536 is 2^32, which becomes 0 in 32 bits
    // and would look harmless, and 100 doubles need 800 bytes where the stream holds far fewer.
    std::vector<uint8_t> bytes;
    int32_t result;  // 0: the block's own length
  } cases[] = {
      {"version 2", BlockWriter().header(2).end().bytes, -5},
      {"version 0xFFFF is -1 as a signed number", BlockWriter().header(0xFFFF).end().bytes, 0},
      {"ndims 11", BlockWriter().header().entry("IMAGE::X", 1, 1, std::vector<uint32_t>(11, 1)).byte(0).end().bytes,
       -8},
      {"ndims negative", BlockWriter().header().u32(0).text("IMAGE::X").u32(1).u32(1).u32(0xFFFFFFFFu).end().bytes,
       -8},
      {"no end mark", BlockWriter().header().entry("IMAGE::X", 1, 1, {1}).byte(3).bytes, -1},
      {"101-character name", BlockWriter().header().entry(longName, 1, 1, {1}).byte(3).end().bytes, -1},
      {"100-character name", BlockWriter().header().entry(longName.substr(1), 1, 1, {1}).byte(3).end().bytes, 0},
      {"count 0xFFFFFFFF", BlockWriter().header().entry("IMAGE::X", 1, 0xFFFFFFFFu, {1}).byte(3).end().bytes, -1},
      {"string count 0xFFFFFFFF", BlockWriter().header().entry("IMAGE::X", 5, 0xFFFFFFFFu, {1}).text("a").end().bytes,
       -1},
      {"dims 65536 x 65536", BlockWriter().header().entry("IMAGE::X", 1, 1, {65536, 65536}).byte(3).end().bytes, -1},
      {"double dims beyond the data",
       BlockWriter().header().entry("IMAGE::X", 7, 1, {100}).f64(1).end().bytes, -1},
      {"valueless type with huge dims",
       BlockWriter().header().entry("IMAGE::X", 4, 0, {40000, 40000}).end().bytes, -1},
      {"valueless entries together promising more than the stream holds", promising(11, {1, 200}), -1},
      {"string entries together promising more than the stream holds", promising(5, {200}), -1},
      {"number entries together promising more than the stream holds", promising(3, {1, 50}), -1},
      {"unterminated string", BlockWriter().header().entry("IMAGE::X", 5, 1, {1}).put({'a', 'b'}).bytes, -1},
      {"unterminated name", BlockWriter().header().u32(0).put({'I', 'M'}).bytes, -1},
  };
  for (const Case& c : cases) {
    QXTagTable table;
    // Success is the full length of the block, which differs from case to case, so 0 stands for it
    // in the list.
    const int32_t expected = c.result == 0 ? static_cast<int32_t>(c.bytes.size()) : c.result;
    EXPECT_EQ(readBlock(table, c.bytes), expected) << c.what;
  }
}

TEST(QXMetadataBlock, TwoStringsStayInOrderAndLongStringsGrowTheBuffer) {
  const std::string big(2500, 's');
  QXTagTable table;
  // The empty string in the middle must keep its slot, otherwise the long one would move up. 2500
  // characters are meant to outgrow the first buffer.
  const auto block = BlockWriter().header().entry("IMAGE::S", 5, 3, {3}).text("one").text("").text(big).end().bytes;
  ASSERT_EQ(readBlock(table, block), static_cast<int32_t>(block.size()));
  // Slot 0 belongs to the start mark, so the first entry from the block is number 1.
  const QXTagEntry& e = table.entry(1);
  ASSERT_EQ(e.elementCount, 3);
  EXPECT_STREQ(e.strings[0], "one");
  EXPECT_STREQ(e.strings[1], "");
  EXPECT_EQ(std::string(e.strings[2]), big);
}

TEST(QXTagTable, AddReplaceRemoveAndGrow) {
  QXTagTable t;
  QXTagTableHeader* h = t.table();
  EXPECT_EQ(h->version, 1);
  EXPECT_EQ(h->capacity, 100);
  const int32_t d2[2] = {2, 1};
  const uint8_t v[2] = {1, 2};
  // The answer is the slot taken; slot 0 is already in use.
  EXPECT_EQ(tagTableAdd(h, "A", 1, 2, d2, v), 1);
  EXPECT_EQ(tagTableAdd(h, "B", 1, 2, d2, v), 2);
  // The same name again: the old entry goes, the new one takes the first
  // free slot.
  EXPECT_EQ(tagTableAdd(h, "A", 1, 1, d2, v), 2);
  // Removing the old "A" closed the gap, so "B" moved from slot 2 to slot 1. An index kept from
  // before a replacement may thus name another entry.
  EXPECT_EQ(tableNames(t), (std::vector<std::string>{"IMAGE::SOM", "B", "A"}));

  const std::string longName(101, 'x');
  EXPECT_EQ(tagTableAdd(h, longName.c_str(), 1, 1, d2, v), -1);
  // A refused name takes no slot.
  EXPECT_EQ(h->used, 3);
  const int32_t d3[3] = {1, 1, 1};
  // A table entry has at most two dims. Three and a negative number are both refused with -7,
  // while null arguments answer -6.
  EXPECT_EQ(tagTableAdd(h, "C", 1, 3, d3, v), -7);
  EXPECT_EQ(tagTableAdd(h, "C", 1, -1, d3, v), -7);
  EXPECT_EQ(tagTableAdd(nullptr, "C", 1, 0, nullptr, v), -6);
  EXPECT_EQ(tagTableAdd(h, nullptr, 1, 0, nullptr, v), -6);

  int32_t ndims = 0;
  int32_t dims[10] = {};
  EXPECT_EQ(tagTableGetDims(h, "B", &ndims, dims), 0);
  EXPECT_EQ(ndims, 2);
  EXPECT_EQ(dims[0], 2);
  EXPECT_EQ(tagTableGetDims(h, "Z", &ndims, dims), -1);
  EXPECT_EQ(tagTableRemove(h, "B"), 1);
  EXPECT_EQ(tagTableRemove(h, "B"), -1);
  // Two entries are left, in slots 0 and 1, so 2 is the first index out of range.
  EXPECT_EQ(tagTableRemoveAt(h, 2), -9);
  EXPECT_EQ(tagTableRemoveAt(h, -1), -9);

  // ndims 0 needs no dims array, hence the null. With the two entries already there this makes
  // 152, more than the first capacity of 100, so the table has to grow on the way.
  for (int i = 0; i < 150; ++i) ASSERT_GE(tagTableAdd(h, ("T" + std::to_string(i)).c_str(), 1, 0, nullptr, v), 0);
  EXPECT_EQ(h->used, 152);
  EXPECT_EQ(h->capacity, 200);
  EXPECT_EQ(tagTableCheck(h), 0);
  EXPECT_EQ(tagTableCheck(nullptr), -6);
}

TEST(QXTagTable, AFreedTableRefusesEverything) {
  QXTagTableHeader h{};
  ASSERT_EQ(tagTableCreate(&h), 0);
  EXPECT_EQ(tagTableFree(&h), 0);
  // A freed table is told apart by the check with -1, while operations on it answer -4. That
  // includes a second free, so the memory isn't given back twice.
  EXPECT_EQ(tagTableCheck(&h), -1);
  EXPECT_EQ(tagTableAdd(&h, "A", 1, 0, nullptr, "x"), -4);
  EXPECT_EQ(tagTableRemove(&h, "A"), -4);
  EXPECT_EQ(tagTableFree(&h), -4);
}

TEST(QXMetadataDatabase, ImportKeepsTheFirstRecordOfATag) {
  QXTagTable t;
  const int32_t lut[2] = {3, 256};
  std::vector<uint8_t> values(768);
  // The values wrap at 256, so a cell can be checked by its index: row 255, column 2 is number 255
  // * 3 + 2 = 767, which is stored as 255.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i);
  ASSERT_GE(tagTableAdd(t.table(), "IMAGE::INPUT_LUT", 1, 2, lut, values.data()), 0);
  const uint16_t end = 1;
  const int32_t one = 1;
  ASSERT_GE(tagTableAdd(t.table(), "IMAGE::EOM", 2, 1, &one, &end), 0);
  QXMetadataDatabase db;
  QXMetadataRecord preset("IMAGE::OTHER", QXMetadataRecord::kScalar, 1, 1);
  EXPECT_TRUE(db.add(preset));
  // A tag that is already there is refused and the stored record stays.
  EXPECT_FALSE(db.add(preset));
  db.importTagTable(t);
  const QXMetadataRecord& r = db.find("IMAGE::INPUT_LUT");
  EXPECT_EQ(r.shape(), QXMetadataRecord::kArray);
  EXPECT_EQ(r.rowCount(), 256);
  EXPECT_EQ(r.row(255).size(), 3u);
  EXPECT_EQ(r.row(255)[2].asUInt8(), 767 % 256);
  // A row past the end answers as empty and does not throw.
  EXPECT_TRUE(r.row(256).empty());
  // Importing again adds nothing: the two records are the preset and the lookup table, as the
  // start and end marks never become records.
  db.importTagTable(t);
  EXPECT_EQ(db.records().size(), 2u);

  QXMetadataHolder holder(new QXMetadataDatabase(db));
  EXPECT_TRUE(holder.has("IMAGE::INPUT_LUT"));
  EXPECT_FALSE(holder.has("IMAGE::ABSENT"));
  // An unknown tag gives an empty record, so a caller can go on to firstValue without a check and
  // gets the empty type.
  EXPECT_TRUE(holder.find("IMAGE::ABSENT").isEmpty());
  EXPECT_EQ(holder.find("IMAGE::ABSENT").firstValue().type(), kQXMetaEmpty);
}

TEST(QXMetadataDatabase, ShapeErrorsFailTheImport) {
  QXTagTable t;
  const int32_t zero = 0;
  // The table accepts a dim of 0 with null data, since there is nothing to copy. The shape is
  // judged later, when the import builds the record.
  ASSERT_GE(tagTableAdd(t.table(), "IMAGE::EMPTY_VECTOR", 1, 1, &zero, nullptr), 0);
  const uint16_t end = 1;
  const int32_t one = 1;
  ASSERT_GE(tagTableAdd(t.table(), "IMAGE::EOM", 2, 1, &one, &end), 0);
  QXMetadataDatabase db;
  try {
    db.importTagTable(t);
    // Reached when nothing was thrown; it fails the test, as a silent import would hide the bad
    // shape.
    FAIL();
  } catch (const QXUtilException& e) {
    EXPECT_EQ(e.code(), QXError::kVectorShape);
  }
}

TEST(QXMetadataRecord, ShapeChecks) {
  struct Case {
    // Code 0 means the constructor accepts. Shape 1 needs 1x1, else 5005. Shape 2 needs a first
    // dim above 1 and a second of exactly 1, else 5006. Shape 3 refuses a dim of 1 on either side
    // with 5007, and any other shape number gives 5008.
    int32_t shape, dim1, dim2, code;
  } cases[] = {
      {1, 1, 1, 0}, {1, 2, 1, 5005}, {1, 1, 0, 5005}, {2, 3, 1, 0},    {2, 1, 1, 5006}, {2, 3, 2, 5006},
      {3, 2, 2, 0}, {3, 1, 5, 5007}, {3, 5, 1, 5007}, {0, 1, 1, 5008}, {4, 2, 2, 5008},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codeOf([&] { QXMetadataRecord("T", c.shape, c.dim1, c.dim2); }), c.code)
        << c.shape << " " << c.dim1 << "x" << c.dim2;
  QXMetadataRecord r("T", 3, 2, 3);
  EXPECT_EQ(r.rowCount(), 3);
  EXPECT_EQ(r.row(2).size(), 2u);
  // New cells hold empty values, not zeros.
  EXPECT_EQ(r.row(0)[0].type(), kQXMetaEmpty);
}

TEST(QXMetadataValue, Getters) {
  // A float would round this to 4294967296, so the comparison also shows that no precision is lost
  // on the way.
  EXPECT_EQ(QXMetadataValue(uint32_t{4294967295u}).asReal(), 4294967295.0);
  EXPECT_EQ(QXMetadataValue(int8_t{-1}).asReal(), -1.0);
  EXPECT_EQ(QXMetadataValue(int32_t{-7}).asDouble(), -7.0);
  EXPECT_EQ(QXMetadataValue(float{0.5f}).asDouble(), 0.5);
  EXPECT_EQ(QXMetadataValue(uint8_t{9}).asUInt32(), 9u);
  EXPECT_EQ(QXMetadataValue(uint16_t{9}).asUInt16(), 9u);
  // The stored type decides, not the value: 1 would fit in 16 bits, but narrowing is refused all
  // the same. Widening from 8 to 32 bits, as above, is allowed.
  EXPECT_EQ(codeOf([] { QXMetadataValue(uint32_t{1}).asUInt16(); }), 5004);
  EXPECT_EQ(codeOf([] { QXMetadataValue(uint16_t{1}).asUInt8(); }), 5004);
  // A signed value isn't given out as unsigned, even when it is positive.
  EXPECT_EQ(codeOf([] { QXMetadataValue(int8_t{1}).asUInt32(); }), 5004);
  EXPECT_EQ(codeOf([] { QXMetadataValue("x").asDouble(); }), 5004);
  EXPECT_EQ(codeOf([] { QXMetadataValue().asReal(); }), 5004);
  // A null pointer becomes an empty text.
  EXPECT_EQ(QXMetadataValue(static_cast<const char*>(nullptr)).text(), "");
  const double exact = 1234567.000000001;
  EXPECT_EQ(QXMetadataValue(exact).asDouble(), exact);
}

TEST(QXMetadataSerialisation, RecordsRoundTripInBothOrders) {
  QXMetadataRecord r("IMAGE::MIXED", 3, 2, 2);
  r.setValue(0, 0, QXMetadataValue(uint16_t{0x1234}));
  r.setValue(0, 1, QXMetadataValue("text"));
  r.setValue(1, 0, QXMetadataValue(-2.5));
  r.setValue(1, 1, QXMetadataValue(int8_t{-3}));
  // Rows run from 0 to 1 here, so row 2 is refused and the record stays as it is.
  EXPECT_FALSE(r.setValue(2, 0, QXMetadataValue()));
  for (int32_t order : {1, 2}) {
    std::ostringstream out;
    r.write(out, order);
    std::istringstream in(out.str());
    QXMetadataRecord back;
    // The reader is told the same order as the writer; with the other one the lengths and numbers
    // would come out with their bytes swapped.
    readObject(in, back, order);
    EXPECT_EQ(back.tag(), "IMAGE::MIXED");
    EXPECT_EQ(back.shape(), 3);
    EXPECT_EQ(back.firstDimension(), 2);
    EXPECT_EQ(back.row(0)[0].asUInt16(), 0x1234);
    EXPECT_EQ(back.row(0)[1].text(), "text");
    EXPECT_EQ(back.row(1)[0].asDouble(), -2.5);
    EXPECT_EQ(back.row(1)[1].asReal(), -3.0);
  }
  // The big-endian form of a value: type byte, then the value.
  std::ostringstream out;
  QXMetadataValue(uint32_t{258}).write(out, 1);
  // Type byte 3, then 258 as 00 00 01 02. The explicit length is needed because the text contains
  // zero bytes and would otherwise end at the first.
  EXPECT_EQ(out.str(), std::string("\x03\x00\x00\x01\x02", 5));
}

TEST(QXMetadataSerialisation, HostileStringsAndCountsAreReadSafely) {
  struct Case {
    const char* what;
    // A type byte, a 32-bit length, then the characters. The literals are split before "abc"
    // because those letters are hex digits and would be taken into the escape in front of them.
    std::string bytes;
    int32_t code;
    // The text ends at the first zero or at the stated length, whichever comes first: length 4
    // over "a", zero, "bc" gives "a".
    const char* text;
  } cases[] = {
      {"no zero inside the length", std::string("\x05\x00\x00\x00\x03" "abc", 8), 0, "abc"},
      {"length 0", std::string("\x05\x00\x00\x00\x00", 5), 0, ""},
      {"zero early", std::string("\x05\x00\x00\x00\x04" "a\0bc", 9), 0, "a"},
      {"length beyond the data", std::string("\x05\xFF\xFF\xFF\xFF" "abc", 8), 5003, ""},
      {"unknown type", std::string("\x04\x00", 2), 5003, ""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.bytes);
    QXMetadataValue v;
    EXPECT_EQ(codeOf([&] { v.read(in, 1); }), c.code) << c.what;
    // After a failed read the text isn't looked at.
    if (c.code == 0) {
      EXPECT_EQ(v.text(), c.text) << c.what;
    }
  }
  // A record claiming 2^32 - 1 rows runs into the end of the data.
  std::istringstream rows(std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x01", 8));
  QXMetadataRecord r;
  EXPECT_EQ(codeOf([&] { r.read(rows, 1); }), 5003);
}

}  // namespace
