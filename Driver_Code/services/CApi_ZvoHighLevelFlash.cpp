// Linked page reading: blocks read with their codes verified, and a cursor
// that reads a block only when a walk enters it.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"

// Counts the pages whose CheckPageEcc result is above 2; results of 0 to 2 pass here and in the
// record parsers. The buffer must hold iCount whole pages back to back.
int CApi_ZvoHighLevel::m_EccCheckPages(BYTE* pbyPages, int iCount) {
  int bad = 0;
  for (int i = 0; i < iCount; ++i)
    if (CheckPageEcc(pbyPages + static_cast<size_t>(i) * kFlashPageSize) > 2) ++bad;
  return bad;
}

// A false return has two meanings, told apart by *pdwBadPages. When the access fails the count is
// left untouched; when pages were read but some are bad, the buffer is filled and the count is
// non-zero. Callers must zero the count first.
bool CApi_ZvoHighLevel::m_Flash_RetrieveData(DWORD dwAddress, int iPageCount, BYTE* pbyRawData,
                                             DWORD* pdwBadPages) {
  if (!pbyRawData) {
    m_ReportError("Resource Error - pbyRawData is NULL.", "m_Flash_RetrieveData");
    return false;
  }
  if (!g_pZvoBusControl) return false;
  LONG returned = 0;
  if (!g_pZvoBusControl->FlashMemoryAccess(0x00, iPageCount, static_cast<LONG>(dwAddress), pbyRawData, &returned))
    return false;
  *pdwBadPages = static_cast<DWORD>(m_EccCheckPages(pbyRawData, iPageCount));
  return *pdwBadPages == 0;
}

bool CApi_ZvoHighLevel::m_Flash_RetrievePage(FlashPageCursor& c) {
  // The previous address a damaged block's page must link back to: the page
  // this walk fetched last (none before its first fetch).
  const DWORD previous = *c.currentAddress;
  // A target in the block already held costs no read, and the bad-page count from that block's
  // read stays in force.
  if (FlashBlockOfAddress(c.targetAddress) != FlashBlockOfAddress(*c.currentAddress)) {
    *c.badPages = 0;
    // A zero count here means the read itself failed, so the cursor stays on its old page. A
    // damaged block goes on to the checks below.
    if (!m_Flash_RetrieveData(FlashBlockOfAddress(c.targetAddress), kFlashPagesPerBlock, c.blockBuffer,
                              c.badPages) &&
        *c.badPages == 0)
      return false;
  }
  *c.currentAddress = c.targetAddress;
  BYTE* page = c.blockBuffer + kFlashPageSize * FlashPageIndex(c.targetAddress);
  *c.currentPage = page;
  // The link and type checks run just for damaged blocks. The cursor has already moved by then,
  // which ChainReader::next relies on.
  if (*c.badPages == 0) return true;

  const DWORD link = ReadLe32(page + kPagePrevLink);
  if (link != previous) {
    m_ReportErrorf("m_Flash_RetrievePage",
                   "Flash Memory Error - 'previous page' link does not \nmatch the address of the previous page.\n"
                   "     Previous page link = 0x%X.\n     Previous page address = 0x%X.",
                   static_cast<unsigned>(link), static_cast<unsigned>(previous));
    return false;
  }
  if (page[kPageRecordType] != c.targetType) {
    m_ReportErrorf("m_Flash_RetrievePage",
                   "Flash Memory Error - curremt data type does not match the target data type.     "
                   "Current data type = 0x%X.\n     Target data type = 0x%X",
                   static_cast<unsigned>(page[kPageRecordType]), static_cast<unsigned>(c.targetType));
    return false;
  }
  return true;
}

bool CApi_ZvoHighLevel::m_Flash_RetrieveNextPage(FlashPageCursor& c) {
  // The link must be taken from the buffered page before the next fetch can overwrite the block.
  const DWORD link = ReadLe32(*c.currentPage + kPageNextLink);
  if (link == kFlashNoLink) {
    m_ReportErrorf("m_Flash_RetrieveNextPage",
                   "Flash Memory Error - 'next page' link indicates there is no next page.     "
                   "Current page address = 0x%X.\n     Next page link = 0x%X",
                   static_cast<unsigned>(*c.currentAddress), static_cast<unsigned>(link));
    return false;
  }
  c.targetAddress = link;
  return m_Flash_RetrievePage(c);
}
