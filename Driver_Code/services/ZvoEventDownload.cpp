// The event download (from the recorder) and the memory-image conversion
// (from an image file): both write the event file of ZvoEventFile.h.
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CApi_ZvoTest.h"
#include "Driver_Code/services/CProgressDialog.h"
#include "Driver_Code/services/ZvoEventFile.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kIdentityBytes = 54;
constexpr ULONGLONG kSmallestImage = 0x210000;  // 128 blocks

void writeU32(CFile& out, uint32_t value) {
  uint8_t bytes[4];
  WriteLe32(bytes, value);
  out.Write(bytes, 4);
}

// The header bytes the attachment reader handed out: their count and them.
void writeAttachmentHeader(CFile& out, const uint8_t* header) {
  out.Write(header, 4 + ReadLe32(header));
}

uint32_t blocksOfDeviceCode(uint8_t code) {
  switch (code) {
    case 0x27: return 256;
    case 0x73: return 1024;
    case 0x79: return 8192;
    default: return 0;
  }
}

// Runs a worker that writes files: a failed write or flush fails it.
template <class Body>
bool fileWork(const char* routine, Body body) {
  try {
    return body();
  } catch (CFileException* e) {
    CApi_ZvoHighLevel::m_ReportErrorf(routine, "Error writing the file (cause %d).", e->m_cause);
    e->Delete();
    return false;
  }
}

struct ScratchNames {
  CString names[5];
  ScratchNames(const char* file, int count) {
    static const char* const kNames[5] = {"Scratch1.hex", "Scratch2.hex", "Scratch3.hex", "Scratch4.hex",
                                          "Scratch5.hex"};
    for (int i = 0; i < count; ++i) names[i] = ScratchPath(file, kNames[i]);
  }
};

}  // namespace

bool DownloadEventData(const char* file, int /*flag*/, LONG* count, const char* scratch1, const char* scratch2,
                       const char* scratch3, const char* scratch4, int* cancelled, EventDownloadCounts* counts) {
  static const char kRoutine[] = "DownloadEventData";
  if (cancelled) *cancelled = 0;
  if (count) *count = 0;
  if (!file || !*file) return false;
  const bool ok = fileWork(kRoutine, [&] {
    auto header = std::make_unique<uint8_t[]>(3968);
    uint8_t identity[64] = {};
    const bool identified = CApi_ZvoHighLevel::m_RetrieveUnitIdInfo(identity);
    CFile out;
    if (!out.Open(file, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary)) {
      CApi_ZvoHighLevel::m_ReportErrorf(kRoutine, "Error creating the file: \n%s", file);
      return false;
    }
    if (identified) {
      writeU32(out, kIdentityBytes);
      out.Write(identity, kIdentityBytes);
    } else {
      writeU32(out, 0);
    }
    const int unitType = identified ? CApi_ZvoHighLevel::m_ExtractUnitType(identity) : 0;
    // Without a known device code every walk is bounded by the largest flash.
    uint32_t blocks = identified ? blocksOfDeviceCode(identity[55]) : 0;
    if (blocks == 0) blocks = 8192;

    BYTE pointers[32] = {};
    if (!CApi_ZvoHighLevel::m_Flash_RetrievePointers(pointers)) return false;
    uint32_t pointer[6];
    for (int i = 0; i < 6; ++i) pointer[i] = FlashBlockOfAddress(ReadLe32(pointers + 4 * i));

    RecorderBlockSource source(blocks);
    FlashChain chain(source);
    const bool attached = WriteAttachmentSection(chain, pointer[4], out, header.get());
    WriteSetupSection(chain, pointer[2], out);
    if (attached) writeAttachmentHeader(out, header.get());
    bool limits = false;
    const EventSectionsResult r = WriteEventSections(chain, pointer[3], attached ? header.get() : nullptr, unitType,
                                                     false, scratch1, scratch2, out, &limits);
    out.Flush();
    out.Close();
    if (cancelled && r.cancelled) *cancelled = -1;
    if (count) *count = static_cast<LONG>(r.signal.written + r.timer.written);
    if (counts) *counts = {r.signal, r.timer};
    if (!limits) CApi_ZvoHighLevel::m_ReportError("Error reading the event list.", kRoutine);
    // A cancel the user confirmed is no failure: the file holds the empty
    // forms and *cancelled tells the caller.
    return limits && r.ok;
  });
  for (const char* scratch : {scratch1, scratch2, scratch3, scratch4})
    if (scratch) ReduceScratchFile(scratch);
  return ok;
}

int CApi_ZvoHighLevel::_EventData(char* pszFile, int iFlag, LONG* plCount, int* piCancelled) {
  return ZvoServiceExport("_EventData", [&] {
    if (!pszFile || !plCount || !piCancelled) return false;
    ScratchNames s(pszFile, 4);
    return DownloadEventData(pszFile, iFlag, plCount, s.names[0], s.names[1], s.names[2], s.names[3], piCancelled);
  });
}

void CApi_ZvoTest::_AnythingButMain(LONG lSelector, char* pszText1, char* /*pszText2*/) {
  ZvoServiceExport("_AnythingButMain", [&] {
    // Selector 1: the event download into the file the first text names.
    if (lSelector != kAnythingEventDownload || !pszText1) return false;
    ScratchNames s(pszText1, 4);
    LONG count = 0;
    int cancelled = 0;
    return DownloadEventData(pszText1, 0, &count, s.names[0], s.names[1], s.names[2], s.names[3], &cancelled);
  });
}

// ---- The memory-image conversion ----------------------------------------

namespace {

// Where the records of a memory image begin, found by their page types: the
// first block (in block order) whose page 0 opens a chain of the type, with
// a usable code and no previous link. For the type-3 record it is the head
// block, whose page 31 links on to the allocation record.
struct ImageRecordHeads {
  uint32_t setup = kFlashNoLink, head = kFlashNoLink, attachment = kFlashNoLink;
};

bool opensChain(uint8_t* page, uint8_t type) {
  return CheckPageEcc(page) <= 2 && ReadLe32(page + kPagePrevLink) == kFlashNoLink && page[kPageRecordType] == type;
}

}  // namespace

bool ConvertMemoryImageFile(const char* imageFile, const char* eventFile, const char* scratch1, const char* scratch2,
                            const char* scratch3, const char* scratch4, const char* scratch5, int* cancelled,
                            EventDownloadCounts* counts) {
  static const char kRoutine[] = "ConvertMemoryImageFile";
  if (cancelled) *cancelled = 0;
  if (!imageFile || !eventFile || !*eventFile) return false;
  const bool ok = fileWork(kRoutine, [&] {
    CFile image;
    if (!image.Open(imageFile, CFile::modeRead | CFile::typeBinary)) {
      CApi_ZvoHighLevel::m_ReportErrorf(kRoutine, "Error opening the file: \n%s", imageFile);
      return false;
    }
    if (image.GetLength() < kSmallestImage) {
      CApi_ZvoHighLevel::m_ReportError("The memory image is too short.", kRoutine);
      return false;
    }
    ImageBlockSource source(image);
    CFile out;
    if (!out.Open(eventFile, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary)) {
      CApi_ZvoHighLevel::m_ReportErrorf(kRoutine, "Error creating the file: \n%s", eventFile);
      return false;
    }
    // The identity section of a converted file.
    uint8_t identity[58] = {};
    WriteLe32(identity, 54);
    std::memcpy(identity + 4, "Memory Image    ", 16);
    for (int i = 0; i < 3; ++i) std::memcpy(identity + 20 + 12 * i, "Memory Image", 12);
    out.Write(identity, sizeof identity);

    // The scan: the records' first blocks.
    ImageRecordHeads heads;
    {
      CProgressDialog dialog(IDS_PROGRESS_SCAN_IMAGE);
      CProgressDialog* shown = dialog.Create() ? &dialog : nullptr;
      if (shown) {
        shown->SetStatusText("Click 'Cancel' to stop the file scan.");
        shown->SetRange(0, 100);
      }
      std::vector<uint8_t> block(kFlashBlockSize);
      for (uint32_t b = 0; b < source.blocks(); ++b) {
        if (!ConfirmCancelDownload(shown, static_cast<int>(static_cast<uint64_t>(b) * 100 / source.blocks()))) {
          if (cancelled) *cancelled = -1;
          return false;
        }
        ZvoFaultPoint("ConvertMemoryImageScan");
        if (!source.read(b, block.data())) break;
        uint8_t* page0 = block.data();
        const uint32_t address = b << 13;
        if (heads.setup == kFlashNoLink && opensChain(page0, kRecordCalibration)) heads.setup = address;
        if (heads.attachment == kFlashNoLink && opensChain(page0, kRecordUserAttachment)) heads.attachment = address;
        if (heads.head == kFlashNoLink && opensChain(page0, kRecordSetupPointers)) {
          uint8_t* last = page0 + 31 * kFlashPageSize;
          if (CheckPageEcc(last) <= 2 && ReadLe32(last + kPageNextLink) != kFlashNoLink) heads.head = address;
        }
      }
    }

    auto header = std::make_unique<uint8_t[]>(3968);
    FlashChain chain(source);
    const bool attached =
        heads.attachment != kFlashNoLink && WriteAttachmentSection(chain, heads.attachment, out, header.get());
    if (heads.attachment == kFlashNoLink) writeU32(out, 0);
    // An image's setup record must hold at least 47 bytes.
    if (heads.setup == kFlashNoLink)
      writeU32(out, 0);
    else
      WriteSetupSection(chain, heads.setup, out, 47);
    if (attached) writeAttachmentHeader(out, header.get());
    bool limits = false;
    EventSectionsResult r;
    if (heads.head != kFlashNoLink)
      r = WriteEventSections(chain, heads.head, attached ? header.get() : nullptr, 0, true, scratch1, scratch2, out,
                             &limits);
    if (!limits) {
      // No event list: both kinds empty.
      static const uint32_t kEmpty[9] = {8, 0, 0, 8, 0, 0, 8, 0, 0};
      for (uint32_t v : kEmpty) writeU32(out, v);
    }
    out.Flush();
    out.Close();
    if (counts) *counts = {r.signal, r.timer};
    if (r.cancelled) {
      if (cancelled) *cancelled = -1;
      return false;
    }
    return r.ok;
  });
  for (const char* scratch : {scratch1, scratch2, scratch3, scratch4, scratch5})
    if (scratch) ReduceScratchFile(scratch);
  return ok;
}

int CApi_ZvoHighLevel::_ConvertMemoryImage(char* pszImageFile, char* pszEventFile, LONG* /*plFirst*/,
                                           LONG* /*plSecond*/, double /*dFirst*/, double /*dSecond*/, int /*iFlag*/,
                                           int* piCancelled) {
  return ZvoServiceExport("_ConvertMemoryImage", [&] {
    if (!pszImageFile || !pszEventFile || !piCancelled) return false;
    ScratchNames s(pszImageFile, 5);
    return ConvertMemoryImageFile(pszImageFile, pszEventFile, s.names[0], s.names[1], s.names[2], s.names[3],
                                  s.names[4], piCancelled);
  });
}
