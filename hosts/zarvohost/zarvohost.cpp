// A stand-in instrument host: loads the instrument library as the real host
// does and drives it through its plain-named exports.
//
//   zarvohost check-empty LIBRARY
//       starts the driver on a new temporary application folder with no
//       recorder attached, finds the collection empty, calls service exports
//       that need no recorder, and stops it.
//   zarvohost check-resources LIBRARY
//       checks that the library's file holds the progress dialog (3001) and
//       its caption strings (3005 to 3012).
//   zarvohost answers LIBRARY CHECK [IMAGE]
//       starts the driver and runs one check of RecorderFreeChecks.h on the
//       exports that need no recorder, once through their plain names
//       (standard call) and once through their decorated names (member call
//       on a dummy object), and checks that both gave the same answers.
//       CHECK is spectra, estimates, user-allocation, phone-number, popups,
//       driver-info, or conversion with the memory image IMAGE (converted
//       with its progress dialog).
//   zarvohost exports LIBRARY
//       calls every entry of ZarvoExportList.h by its plain name (standard
//       call) and by its decorated name (member call on a dummy object):
//       while stopped every entry but the start answers 0 under both names,
//       and after a start with no recorder attached both names of an entry
//       give the same answer.
#include "hosts/zarvohost/RecorderFreeChecks.h"

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

typedef int(__stdcall* StartFn)(char* appPath);
typedef int(__stdcall* StopFn)();
typedef int(__stdcall* SelectFn)(long id, long* count, long* ids);
typedef int(__stdcall* LongFn)(long value);
typedef int(__stdcall* StatusFn)(int* connected, char** text1, char** text2, char** text3, char** text4,
                                 double* unitClock, double* calibrationDate, long* values);

int g_failures = 0;

void expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

template <class Fn>
Fn entry(HMODULE module, const char* name) {
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!fn) std::fprintf(stderr, "no export %s\n", name);
  return fn;
}

HMODULE load(const char* library) {
  HMODULE module = LoadLibraryA(library);
  if (!module) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", library, static_cast<unsigned long>(GetLastError()));
  }
  return module;
}

std::string makeAppFolder() {
  char temp[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::string folder = std::string(temp) + "zarvohost-" + std::to_string(GetCurrentProcessId());
  if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return std::string();
  return folder;
}

int checkEmpty(const char* library) {
  HMODULE module = load(library);
  if (!module) return 1;
  auto start = entry<StartFn>(module, "_StartZarvoDLL");
  auto stop = entry<StopFn>(module, "_StopZarvoDLL");
  auto select = entry<SelectFn>(module, "_SelectInstrument");
  auto popups = entry<LongFn>(module, "_PopupErrorControl");
  auto endSession = entry<LongFn>(module, "_EndSession");
  auto status = entry<StatusFn>(module, "_StatusAndID");
  if (!start || !stop || !select || !popups || !endSession || !status) return 1;

  std::string folder = makeAppFolder();
  expect(!folder.empty(), "a temporary application folder");
  std::vector<char> path(folder.begin(), folder.end());
  path.push_back('\0');
  char empty[1] = {'\0'};

  expect(stop() == 0, "a stop before any start answers 0");
  expect(popups(1) == 0, "the pop-up switch before any start answers 0");
  expect(start(empty) == 0, "a start with an empty folder answers 0");
  expect(start(path.data()) == -1, "a start on the folder answers -1");
  expect(start(path.data()) == 0, "a second start answers 0");

  long count = 99;
  long ids[16];
  for (long& id : ids) id = 7;
  expect(select(0, &count, ids) == -1, "listing the collection answers -1");
  bool zeros = true;
  for (long id : ids) zeros = zeros && id == 0;
  expect(count == 0 && zeros, "the collection is empty: count 0 and 16 zero ids");
  expect(select(0x1234, &count, ids) == 0, "selecting an id that is not listed answers 0");

  // Service exports that need no recorder, called as the host calls them.
  expect(popups(0) == -1 && popups(2) == 0 && popups(-1) == 0, "the pop-up switch takes 0 and 1 only");
  expect(endSession(3) == -1 && endSession(4) == 0, "ending a session with codes 3 and 4");
  char t1[17] = "x", t2[13] = "x", t3[13] = "x", t4[13] = "x";
  char *p1 = t1, *p2 = t2, *p3 = t3, *p4 = t4;
  int connected = 5;
  double clock = -1, calibration = -1;
  long values[10] = {};
  expect(status(&connected, &p1, &p2, &p3, &p4, &clock, &calibration, values) == -1 && connected == 0,
         "status and identity with nothing selected: -1, not connected");

  expect(stop() == -1, "the stop answers -1");
  expect(stop() == 0, "a second stop answers 0");
  expect(select(0, &count, ids) == 0, "listing while stopped answers 0");
  expect(start(path.data()) == -1 && stop() == -1, "start and stop again");

  RemoveDirectoryA(folder.c_str());
  FreeLibrary(module);
  std::printf("%s\n", g_failures ? "zarvohost: FAILED" : "zarvohost: all checks passed");
  return g_failures ? 1 : 0;
}

// Loads the library and starts the driver on a temporary folder; `run` gets
// the module and answers the exit code. The driver is stopped again after.
template <class Run>
int withStartedDriver(const char* library, Run&& run) {
  HMODULE module = load(library);
  if (!module) return 1;
  auto start = entry<StartFn>(module, "_StartZarvoDLL");
  auto stop = entry<StopFn>(module, "_StopZarvoDLL");
  std::string folder = makeAppFolder();
  if (!start || !stop || folder.empty()) return 1;
  std::vector<char> path(folder.begin(), folder.end());
  path.push_back('\0');
  if (start(path.data()) != -1) {
    std::fprintf(stderr, "the driver did not start\n");
    return 1;
  }
  int result = run(module);
  stop();
  RemoveDirectoryA(folder.c_str());
  FreeLibrary(module);
  return result;
}

int checkResources(const char* library) {
  HMODULE module = load(library);
  if (!module) return 1;
  expect(FindResourceA(module, MAKEINTRESOURCEA(3001), MAKEINTRESOURCEA(5)) != nullptr, "dialog 3001");
  const struct {
    UINT id;
    const char* text;
  } strings[] = {{3005, "Working..."},
                 {3006, "Downloading Memory Image ..."},
                 {3007, "Downloading Event Data ..."},
                 {3008, "Retrieving Timer Triggered Events"},
                 {3009, "Retrieving Signal Triggered Events"},
                 {3010, "Sorting Timer Events By Date/Time"},
                 {3011, "Sorting Signal Events By Date/Time"},
                 {3012, "Scanning Image File"}};
  bool all = true;
  for (const auto& s : strings) {
    char text[64];
    all = all && LoadStringA(module, s.id, text, sizeof text) > 0 && std::strcmp(text, s.text) == 0;
  }
  expect(all, "strings 3005 to 3012");
  FreeLibrary(module);
  std::printf("%s\n", g_failures ? "zarvohost: FAILED" : "zarvohost: all checks passed");
  return g_failures ? 1 : 0;
}

// ---- Every entry by both of its names ------------------------------------------

struct ExportEntry {
  const char* plain;
  const char* decorated;
  const char* signature;
};

const ExportEntry kExportList[] = {
#define ZVO_EXPORT(plain, decorated, signature) {plain, decorated, signature},
#include "hosts/zarvohost/ZarvoExportList.h"
#undef ZVO_EXPORT
};

// Up to 12 stack words, the most any entry takes.
constexpr size_t kMaxWords = 12;

template <size_t... I>
int callStandard(FARPROC fn, const DWORD* w, std::index_sequence<I...>) {
  using Fn = int(__stdcall*)(decltype((void)I, DWORD())...);
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(fn))(w[I]...);
}

template <size_t... I>
int callMember(FARPROC fn, void* object, const DWORD* w, std::index_sequence<I...>) {
  using Fn = int(__attribute__((thiscall))*)(void*, decltype((void)I, DWORD())...);
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(fn))(object, w[I]...);
}

template <size_t... N>
int callWords(FARPROC fn, void* object, const DWORD* w, size_t n, std::index_sequence<N...>) {
  int result = 0;
  ((n == N ? (result = object ? callMember(fn, object, w, std::make_index_sequence<N>())
                              : callStandard(fn, w, std::make_index_sequence<N>()),
              0)
           : 0),
   ...);
  return result;
}

// Zeroed memory behind every pointer argument, fresh for each call.
struct Arguments {
  static constexpr size_t kScratch = 4096;
  std::vector<std::vector<char>> memory;
  std::vector<char*> texts;
  DWORD words[kMaxWords] = {};
  size_t count = 0;

  explicit Arguments(const char* signature) {
    memory.reserve(16);
    texts.reserve(16);
    for (const char* k = std::strchr(signature, ':') + 1; *k; ++k) {
      if (*k == 'd') {  // two zero words
        count += 2;
      } else if (*k == 'p' || *k == 's') {
        memory.emplace_back(kScratch, '\0');
        words[count++] = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(memory.back().data()));
      } else if (*k == 't') {
        memory.emplace_back(kScratch, '\0');
        texts.push_back(memory.back().data());
        words[count++] = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(&texts.back()));
      } else {
        ++count;  // 'i', 'b', 'f': a zero word
      }
    }
  }
};

// Stands for the user of the message boxes this process shows whose caption
// begins with a given text: records each box's caption and text, then
// presses OK and waits for the box to go before looking for the next.
class BoxCloser {
 public:
  explicit BoxCloser(const char* captionStart)
      : captionStart_(captionStart), thread_([this] {
          while (!stop_) {
            EnumWindows(visit, reinterpret_cast<LPARAM>(this));
            Sleep(5);
          }
        }) {}
  ~BoxCloser() {
    stop_ = true;
    thread_.join();
  }

  // The boxes closed since the last call.
  std::vector<recorderfree::Box> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(boxes_, {});
  }

 private:
  static BOOL CALLBACK visit(HWND window, LPARAM self) {
    auto* closer = reinterpret_cast<BoxCloser*>(self);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[16] = {}, caption[256] = {}, text[1024] = {};
    if (process != GetCurrentProcessId() || !GetClassNameA(window, className, sizeof className) ||
        std::strcmp(className, "#32770") != 0 || GetWindowTextA(window, caption, sizeof caption) <= 0 ||
        std::strncmp(caption, closer->captionStart_, std::strlen(closer->captionStart_)) != 0) {
      return TRUE;
    }
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);  // a message box's text
    {
      std::lock_guard<std::mutex> lock(closer->mutex_);
      closer->boxes_.push_back({caption, text});
    }
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 2000 && IsWindow(window); ++i) Sleep(1);
    return FALSE;
  }

  const char* captionStart_;
  std::mutex mutex_;
  std::vector<recorderfree::Box> boxes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An entry of the list with the addresses of its two names.
struct Resolved {
  const ExportEntry* entry;
  FARPROC plain, decorated;
};

std::string fileText(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
  }
  return text;
}

// The names in the current folder.
std::vector<std::string> currentFolder() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// With no recorder attached, formatting answers 0 by both names, with real
// boot and flash files or without them, and leaves its files and the current
// folder (where installations keep temporary files) as they were.
void formatsNothing(const Resolved& format, const std::string& folder, void* object) {
  const std::string boot = folder + "\\boot.hex", flash = folder + "\\flash.hex";
  const std::string bootText = ":020000040000FA\r\n:00000001FF\r\n", flashText = ":00000001FF\r\n";
  for (const auto& [path, text] : {std::pair{boot, bootText}, std::pair{flash, flashText}}) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
  const std::vector<std::string> before = currentFolder();
  std::vector<char> bootName(boot.begin(), boot.end()), flashName(flash.begin(), flash.end());
  bootName.push_back('\0');
  flashName.push_back('\0');
  for (bool member : {false, true}) {
    for (DWORD force : {0u, 1u}) {
      for (bool files : {true, false}) {
        const DWORD w[4] = {force, 0x73, files ? static_cast<DWORD>(reinterpret_cast<UINT_PTR>(bootName.data())) : 0,
                            files ? static_cast<DWORD>(reinterpret_cast<UINT_PTR>(flashName.data())) : 0};
        const int result = callWords(member ? format.decorated : format.plain, member ? object : nullptr, w, 4,
                                     std::make_index_sequence<kMaxWords + 1>());
        expect(result == 0, (std::string("_FormatFlashMemory (") + (member ? "decorated" : "plain") +
                             ") with no recorder answers 0" + (files ? "" : ", no files") +
                             (force ? ", a forced device" : ""))
                                .c_str());
      }
    }
  }
  expect(fileText(boot) == bootText && fileText(flash) == flashText && currentFolder() == before,
         "_FormatFlashMemory with no recorder leaves its files and the current folder as they were");
  DeleteFileA(boot.c_str());
  DeleteFileA(flash.c_str());
}

int checkExports(const char* library) {
  HMODULE module = LoadLibraryA(library);
  if (!module) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", library, static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::vector<Resolved> entries;
  for (const ExportEntry& e : kExportList) {
    Resolved r{&e, *e.plain ? GetProcAddress(module, e.plain) : nullptr,
               *e.decorated ? GetProcAddress(module, e.decorated) : nullptr};
    expect((!*e.plain || r.plain) && (!*e.decorated || r.decorated),
           (std::string("both names of ") + (*e.plain ? e.plain : e.decorated) + " are found").c_str());
    entries.push_back(r);
  }
  BoxCloser closer("ZvoCollection Device Members");
  char dummy[64] = {};
  auto call = [&](const Resolved& r, bool member) {
    Arguments a(r.entry->signature);
    return callWords(member ? r.decorated : r.plain, member ? dummy : nullptr, a.words, a.count,
                     std::make_index_sequence<kMaxWords + 1>());
  };
  auto name = [](const Resolved& r) { return std::string(*r.entry->plain ? r.entry->plain : r.entry->decorated); };
  auto isStart = [](const Resolved& r) { return std::strcmp(r.entry->plain, "_StartZarvoDLL") == 0; };
  auto isStop = [](const Resolved& r) { return std::strcmp(r.entry->plain, "_StopZarvoDLL") == 0; };

  // Stopped: 0 from every entry but the start, under both names.
  for (const Resolved& r : entries) {
    if (isStart(r) || !r.entry) continue;
    const bool hasResult = r.entry->signature[0] == 'i';
    for (bool member : {false, true}) {
      if (!(member ? r.decorated : r.plain)) continue;
      const int result = call(r, member);
      if (hasResult)
        expect(result == 0, (name(r) + (member ? " (decorated)" : " (plain)") + " answers 0 while stopped").c_str());
    }
  }

  // Started with no recorder: both names give the same answer. The start
  // and the stop go by each name in turn.
  std::string folder = makeAppFolder();
  std::vector<char> path(folder.begin(), folder.end());
  path.push_back('\0');
  const Resolved* start = nullptr;
  const Resolved* stop = nullptr;
  for (const Resolved& r : entries) {
    if (isStart(r)) start = &r;
    if (isStop(r)) stop = &r;
  }
  if (!start || !stop || folder.empty()) return 1;
  auto startBy = [&](bool member) {
    DWORD w[1] = {static_cast<DWORD>(reinterpret_cast<UINT_PTR>(path.data()))};
    return callWords(member ? start->decorated : start->plain, member ? dummy : nullptr, w, 1,
                     std::make_index_sequence<kMaxWords + 1>());
  };
  expect(startBy(true) == -1 && call(*stop, false) == -1, "start by the decorated name, stop by the plain one");
  expect(startBy(false) == -1, "start by the plain name");
  expect(startBy(true) == 0 && startBy(false) == 0, "a second start answers 0 under both names");
  for (const Resolved& r : entries) {
    if (isStart(r) || isStop(r) || !r.plain || !r.decorated) {
      if (!isStart(r) && !isStop(r) && r.entry->signature[0] == 'v') call(r, r.plain == nullptr);
      continue;
    }
    const int plain = call(r, false), member = call(r, true);
    if (r.entry->signature[0] != 'i') continue;
    expect(plain == member, (name(r) + ": " + std::to_string(plain) + " by both names").c_str());
  }
  for (const Resolved& r : entries)
    if (std::strcmp(r.entry->plain, "_FormatFlashMemory") == 0) formatsNothing(r, folder, dummy);
  expect(call(*stop, true) == -1, "the stop by the decorated name");
  expect(call(*stop, false) == 0, "a second stop answers 0");
  RemoveDirectoryA(folder.c_str());
  FreeLibrary(module);
  std::printf("%zu entries\n", entries.size());
  std::printf("%s\n", g_failures ? "zarvohost: FAILED" : "zarvohost: all checks passed");
  return g_failures ? 1 : 0;
}

// ---- The recorder-free exports with real inputs ----------------------------------

const ExportEntry* listed(const char* plain) {
  for (const ExportEntry& e : kExportList)
    if (std::strcmp(e.plain, plain) == 0) return &e;
  return nullptr;
}

char g_dummyObject[64];

// Points `slot` at the entry named `plain` in the export list: by that name
// as a standard call, or by its decorated name as a member call on a dummy
// object. The slot stays empty when the entry is not found.
template <class... A>
void bind(std::function<int(A...)>& slot, HMODULE module, const char* plain, bool member) {
  const ExportEntry* e = listed(plain);
  FARPROC fn = e ? GetProcAddress(module, member ? e->decorated : e->plain) : nullptr;
  expect(fn != nullptr, (std::string(plain) + (member ? " (decorated)" : " (plain)") + " is found").c_str());
  if (!fn) return;
  if (member) {
    using Fn = int(__attribute__((thiscall))*)(void*, A...);
    auto call = reinterpret_cast<Fn>(reinterpret_cast<void*>(fn));
    slot = [call](A... a) { return call(g_dummyObject, a...); };
  } else {
    using Fn = int(__stdcall*)(A...);
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(fn));
  }
}

recorderfree::Exports exportsByName(HMODULE module, bool member, BoxCloser& boxes) {
  recorderfree::Exports x;
  bind(x.fourierTransform, module, "_FourierTransform", member);
  bind(x.estimateEventCounts, module, "_EstimateEventCounts", member);
  bind(x.allocationForUserUpdates, module, "_AllocationForUserUpdates", member);
  bind(x.assignCellPhoneNumber, module, "_AssignCellPhoneNumber", member);
  bind(x.popupErrorControl, module, "_PopupErrorControl", member);
  bind(x.driverInfo, module, "_DriverInfo", member);
  bind(x.convertMemoryImage, module, "_ConvertMemoryImage", member);
  x.takeBoxes = [&boxes] { return boxes.take(); };
  return x;
}

// The library file's modification time as a local DATE, by the system's own
// conversion; -1 when it cannot be found.
double libraryFileDate(HMODULE module) {
  char path[MAX_PATH];
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  FILETIME local;
  SYSTEMTIME time;
  double date = -1;
  const bool known = GetModuleFileNameA(module, path, MAX_PATH) > 0 &&
                     GetFileAttributesExA(path, GetFileExInfoStandard, &attributes) &&
                     FileTimeToLocalFileTime(&attributes.ftLastWriteTime, &local) &&
                     FileTimeToSystemTime(&local, &time) && SystemTimeToVariantTime(&time, &date);
  return known ? date : -1;
}

int checkAnswers(const char* library, const std::string& check, const char* image) {
  return withStartedDriver(library, [&](HMODULE module) {
    BoxCloser boxes("Api_ZvoHighLevel::");
    uint64_t answers[2] = {};
    for (bool member : {false, true}) {
      const char* by = member ? "decorated: " : "plain: ";
      recorderfree::Exports x = exportsByName(module, member, boxes);
      if (g_failures) return 1;
      recorderfree::Results r([by](bool ok, const std::string& what) { expect(ok, (by + what).c_str()); });
      if (check == "spectra") {
        recorderfree::checkSpectra(x, r);
      } else if (check == "estimates") {
        recorderfree::checkEstimates(x, r);
      } else if (check == "user-allocation") {
        recorderfree::checkUserUpdateAllocation(x, r);
      } else if (check == "phone-number") {
        recorderfree::checkCellPhoneNumber(x, r);
      } else if (check == "popups") {
        recorderfree::checkPopups(x, r);
      } else if (check == "driver-info") {
        const double date = libraryFileDate(module);
        expect(date >= 0, "the library file's time is known");
        recorderfree::checkDriverInfo(x, r, date);
      } else if (check == "conversion" && image) {
        const std::string events = std::string("converted-events-") + (member ? "decorated" : "plain") + ".dat";
        recorderfree::checkConversion(x, r, image, events, events);
      } else {
        std::fprintf(stderr, "no check %s\n", check.c_str());
        return 2;
      }
      answers[member] = r.answers();
      std::printf("%sanswers %s\n", by, recorderfree::hex64(r.answers()).c_str());
    }
    expect(answers[0] == answers[1], "both names gave the same answers");
    std::printf("%s\n", g_failures ? "zarvohost: FAILED" : "zarvohost: all checks passed");
    return g_failures ? 1 : 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "check-empty") == 0) return checkEmpty(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check-resources") == 0) return checkResources(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "exports") == 0) return checkExports(argv[2]);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "answers") == 0)
    return checkAnswers(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  std::fprintf(stderr,
               "usage: zarvohost check-empty|check-resources|exports LIBRARY\n"
               "       zarvohost answers LIBRARY CHECK [IMAGE]\n");
  return 2;
}
