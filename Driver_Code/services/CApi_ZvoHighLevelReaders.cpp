// The flash record readers: the calibration record, the user attachment,
// and the attachment's header and block-table records.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/ZvoEventFile.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Two page payloads: 2 * 496 = 992.
constexpr size_t kCalibrationBytes = 992;
// Eight page payloads: 8 * 496 = 3968, in step with kHeaderPages.
constexpr size_t kHeaderRecordBytes = 3968;
constexpr DWORD kHeaderPages = 8;
constexpr DWORD kFirstDataBytes = kFlashPayloadSize - 4;  // the ninth page's data after the length

// Each BCD nibble above 9 counts as 0.
int bcdNibblesToInt(BYTE v) {
  // For example, 0x27 gives 27 and 0x3C gives 30.
  const int hi = v >> 4, lo = v & 0x0F;
  return (hi > 9 ? 0 : hi) * 10 + (lo > 9 ? 0 : lo);
}

// A walk from `address` over pages of `type`: each step answers false only
// when it failed without uncorrectable pages in its block or did not move
// (the readers carry on through a damaged block with the pages as read).
class ChainReader {
 public:
  // The cursor points at this object's own members, so a copied ChainReader would still drive the
  // original's state. current_ starts as kFlashNoLink because the first page of a chain has no
  // previous page to link back to.
  ChainReader(BYTE* block, BYTE type) : cursor_{0, &current_, block, &page_, type, &bad_} {}
  bool first(DWORD address) {
    cursor_.targetAddress = address;
    return CApi_ZvoHighLevel::m_Flash_RetrievePage(cursor_) || bad_ != 0;
  }
  // A missing next link leaves the cursor where it was: the chain ends there,
  // damaged block or not.
  bool next() {
    // Comparing addresses separates two failures in a damaged block: a link or type mismatch has
    // moved the cursor and is accepted, while a missing next link has not and ends the walk. A
    // failed read of a new block resets bad_ to 0 and so also answers false.
    const DWORD before = current_;
    return CApi_ZvoHighLevel::m_Flash_RetrieveNextPage(cursor_) || (bad_ != 0 && current_ != before);
  }
  // Points into the shared block buffer, so the bytes must be copied out before a step that may
  // load another block.
  const BYTE* payload() const { return page_ + kFlashPayloadOffset; }

 private:
  DWORD current_ = kFlashNoLink, bad_ = 0;
  BYTE* page_ = nullptr;
  FlashPageCursor cursor_;
};

// The buffer is zero-filled. On failure the text is reported and the result is empty, so callers
// just test it and return.
std::unique_ptr<BYTE[]> allocate(size_t n, const char* text, const char* routine) {
  std::unique_ptr<BYTE[]> p(new (std::nothrow) BYTE[n]());
  if (!p) CApi_ZvoHighLevel::m_ReportError(text, routine);
  return p;
}

}  // namespace

int CApi_ZvoHighLevel::_CalibrationInformation(double* pdDate, LONG* plWords) {
  static const char kRoutine[] = "_CalibrationInformation";
  return ZvoServiceExport(kRoutine, [&] {
    if (!pdDate || !plWords) return false;
    auto record = allocate(kCalibrationBytes, "Resource Error - could not allocate space for pbyCalData.", kRoutine);
    if (!record) return false;
    auto block = allocate(kFlashBlockSize, "Resource Error - could not allocate space for pbyFlashRawData.", kRoutine);
    if (!block) return false;
    BYTE pointers[32] = {};
    if (!m_Flash_RetrievePointers(pointers)) return false;

    ChainReader chain(block.get(), kRecordCalibration);
    // The pointer at byte 8 leads to a page that is used just for its next link; the 992 record
    // bytes come from the two pages after it.
    if (!chain.first(ReadLe32(pointers + 8)) || !chain.next()) return false;
    std::memcpy(record.get(), chain.payload(), kFlashPayloadSize);
    if (!chain.next()) return false;
    std::memcpy(record.get() + kFlashPayloadSize, chain.payload(), kFlashPayloadSize);

    // Byte 6 is the BCD year within the century: 0x24 gives 2024. Bytes 4 to 6 lie in word 1,
    // which is not among the words handed out below.
    const BYTE* r = record.get();
    *pdDate = CalibrationDate(bcdNibblesToInt(r[6]) + 2000, bcdNibblesToInt(r[5]), bcdNibblesToInt(r[4]));
    // The words handed out, at their own indices: 0, 4-23 and 63-231.
    auto copyWords = [&](int first, int last) {
      // plWords needs room for 232 entries, and the skipped indices keep the caller's values. The
      // last word read ends at byte 927, inside the record.
      for (int i = first; i <= last; ++i) plWords[i] = static_cast<LONG>(ReadLe32(r + 4 * i));
    };
    copyWords(0, 0);
    copyWords(4, 23);
    copyWords(63, 231);
    return true;
  });
}

// *plLength carries the wanted byte count in and the stored length out, even when fewer bytes are
// copied; *plReturned tells how many were.
int CApi_ZvoHighLevel::_RetrieveUserAttachment(int iLengthOnly, LONG* plLength, LONG* plReturned,
                                               unsigned char* pbyData) {
  static const char kRoutine[] = "_RetrieveUserAttachment";
  return ZvoServiceExport(kRoutine, [&] {
    if (!plLength || !plReturned) return false;
    // Saved now because *plLength is overwritten with the stored length further down.
    const LONG wanted = *plLength;
    const bool lengthOnly = iLengthOnly != 0 || wanted < 1;
    if (!lengthOnly && !pbyData) return false;

    BYTE pointers[32] = {};
    if (!m_Flash_RetrievePointers(pointers)) return false;
    auto block = allocate(kFlashBlockSize, "Resource Error - could not allocate space for pbyFlashRawData.", kRoutine);
    if (!block) return false;

    // The eight pages of the header record, then the page that opens the
    // user data with its length.
    ChainReader chain(block.get(), kRecordUserAttachment);
    if (!chain.first(ReadLe32(pointers + 16))) return false;
    // The first fetch gave header page one, so eight steps end on the ninth page, which holds the
    // length.
    for (DWORD i = 0; i < kHeaderPages; ++i)
      if (!chain.next()) return false;
    const DWORD stored = ReadLe32(chain.payload());
    *plLength = static_cast<LONG>(stored);
    *plReturned = 0;
    if (lengthOnly) return true;

    DWORD left = std::min<DWORD>(static_cast<DWORD>(wanted), stored);
    // With 1000 bytes wanted and 5000 stored, the copies are 492, 496 and 12 bytes.
    DWORD n = std::min<DWORD>(left, kFirstDataBytes);
    std::memcpy(pbyData, chain.payload() + 4, n);
    DWORD done = n;
    *plReturned = static_cast<LONG>(done);
    left -= n;
    while (left > 0) {
      // A failure here still leaves *plReturned at the count copied so far.
      if (!chain.next()) return false;
      n = std::min<DWORD>(left, kFlashPayloadSize);
      std::memcpy(pbyData + done, chain.payload(), n);
      done += n;
      left -= n;
      *plReturned = static_cast<LONG>(done);
    }
    return true;
  });
}

// Fetches the whole block holding the record and leaves it in pbyBlock for the caller. Code 1
// means the access failed; the parser supplies 0 and 2 to 8.
int ReadUserAttachmentRecord(DWORD dwPointer, BYTE* pbyHeader, BYTE* pbyBlock, DWORD* pdwTrailing,
                             DWORD* pdwTrailingOffset) {
  const DWORD blockAddress = FlashBlockOfAddress(dwPointer);
  LONG returned = 0;
  if (!g_pZvoBusControl ||
      !g_pZvoBusControl->FlashMemoryAccess(0x00, kFlashPagesPerBlock, static_cast<LONG>(blockAddress), pbyBlock,
                                           &returned))
    return 1;
  return ParseUserAttachmentBlock(dwPointer, pbyHeader, pbyBlock, pdwTrailing, pdwTrailingOffset);
}

// Works on a block already in memory. pbyHeader receives a u32 of length - 8 and then the record
// bytes from 8 on, length - 4 bytes in total; it and *pdwTrailing are written only once every page
// has passed.
int ParseUserAttachmentBlock(DWORD dwPointer, BYTE* pbyHeader, BYTE* pbyBlock, DWORD* pdwTrailing,
                             DWORD* pdwTrailingOffset) {
  const DWORD blockAddress = FlashBlockOfAddress(dwPointer);
  DWORD page = FlashPageIndex(dwPointer);
  BYTE* p = pbyBlock + page * kFlashPageSize;
  if (CheckPageEcc(p) > 2) return 2;
  if (ReadLe32(p + kPagePrevLink) != kFlashNoLink) return 3;
  if (p[kPageRecordType] != kRecordUserAttachment) return 4;
  const DWORD length = ReadLe32(p + kFlashPayloadOffset + 4);
  // The lower bound leaves at least four header bytes after the first eight; the upper one keeps
  // the gathering within record.
  if (length < 12 || length > kHeaderRecordBytes) return 5;

  // The record's bytes up to the u32 that trails the header bytes (record
  // offsets 8 .. length - 1), gathered page by page inside the block.
  BYTE record[kHeaderRecordBytes + 4];
  // The trailing u32 can need a page of its own: a length of 3968 fills eight pages and takes 4
  // bytes from a ninth.
  const DWORD end = length + 4;
  for (DWORD offset = 0; offset < end; offset += kFlashPayloadSize) {
    if (offset > 0) {
      // The address of the page being left, computed before page moves on, since the next page
      // must link back to it.
      const DWORD from = FlashPageAddress(blockAddress >> 13, page);
      const DWORD next = ReadLe32(p + kPageNextLink);
      // Only this block is in the buffer, so a link out of it cannot be followed.
      if (FlashBlockOfAddress(next) != blockAddress) return 6;
      page = FlashPageIndex(next);
      p = pbyBlock + page * kFlashPageSize;
      if (CheckPageEcc(p) > 2) return 7;
      if (ReadLe32(p + kPagePrevLink) != from) return 8;
      if (p[kPageRecordType] != kRecordUserAttachment) return 4;
    }
    const DWORD n = std::min<DWORD>(kFlashPayloadSize, end - offset);
    std::memcpy(record + offset, p + kFlashPayloadOffset, n);
    // For a length of 1000 the trailing word starts 8 bytes into the third page's payload, as that
    // page begins at record offset 992.
    if (length >= offset && length < offset + kFlashPayloadSize)
      *pdwTrailingOffset = page * kFlashPageSize + kFlashPayloadOffset + (length - offset);
  }
  WriteLe32(pbyHeader, length - 8);
  std::memcpy(pbyHeader + 4, record + 8, length - 8);
  *pdwTrailing = ReadLe32(record + length);
  return 0;
}

// Goes from the last page of the pointer's block to the linked record and copies its per-block
// bytes. pbyTable must have room for 8192 bytes, and a failure may leave it partly filled with
// *pdwCount unset.
int ReadLinkedRecordBlock(DWORD dwPointer, BYTE* pbyTable, DWORD* pdwCount) {
  if (!g_pZvoBusControl) return 1;
  // Whatever page the pointer names, the block's last page is read: 0x6300 gives 0x7F00.
  const DWORD last = FlashBlockOfAddress(dwPointer) | 0x1F00;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kFlashBlockSize]);
  if (!block) return 1;
  LONG returned = 0;
  if (!g_pZvoBusControl->FlashMemoryAccess(0x00, 1, static_cast<LONG>(last), block.get(), &returned)) return 1;
  // The link is saved before the second read reuses the same buffer.
  const DWORD link = ReadLe32(block.get() + kPageNextLink);
  if (CheckPageEcc(block.get()) > 2 || link == kFlashNoLink || block[kPageRecordType] != kRecordSetupPointers)
    return 2;
  if (!g_pZvoBusControl->FlashMemoryAccess(0x00, kFlashPagesPerBlock, static_cast<LONG>(FlashBlockOfAddress(link)),
                                           block.get(), &returned))
    return 1;
  DWORD page = FlashPageIndex(link);
  BYTE* p = block.get() + page * kFlashPageSize;
  if (CheckPageEcc(p) > 2 || ReadLe32(p + kPagePrevLink) != last || p[kPageRecordType] != kRecordSetupPointers)
    return 3;
  const DWORD count = ReadLe32(p + kFlashPayloadOffset + 4);
  if (count != 1024 && count != 8192) return 4;
  // The per-block bytes start on the page after the first, 496 a page,
  // within the linked block.
  for (DWORD done = 0; done < count;) {
    // Pages are taken in sequence, not by their links. A count of 1024 needs 3 pages and 8192
    // needs 17, all of which must fit after the first page.
    if (++page >= kFlashPagesPerBlock) return 5;
    p = block.get() + page * kFlashPageSize;
    if (CheckPageEcc(p) > 2 || p[kPageRecordType] != kRecordSetupPointers) return 5;
    const DWORD n = std::min<DWORD>(count - done, kFlashPayloadSize);
    std::memcpy(pbyTable + done, p + kFlashPayloadOffset, n);
    done += n;
  }
  *pdwCount = count;
  return 0;
}
