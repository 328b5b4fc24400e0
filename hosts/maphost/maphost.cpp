// A stand-in map-display host: loads the plug-in library as the real host
// does, creates the reader object through CreateOblsObj and drives it through
// its table of operations.
//
//   maphost check-empty LIBRARY
//       checks the answers of an object with no image open.
//   maphost check-files LIBRARY FOLDER
//       writes small files that are no readable image into FOLDER (a missing
//       file, a short file, a wrong magic, an unknown version, a file of
//       the newer generation without an image, a header of the older
//       generation with nothing behind it) and checks
//       that open refuses each and leaves the object empty.
//   maphost render LIBRARY IMAGE X Y W H LEVEL OUT.bmp
//       opens IMAGE, prints its size, levels and georeferencing, renders the
//       region centred on (X, Y) of W x H full-resolution pixels at LEVEL and
//       writes the bitmap to OUT.bmp.
#include "raster/framework/plugin/QXOblsObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The library handle is not kept or closed, so the library stays loaded until the process ends.
// The returned function and the table of the object it creates need that.
CreateOblsObjFn loadCreate(const char* library) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(library);
  if (!module) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", library, static_cast<unsigned long>(GetLastError()));
    return nullptr;
  }
  auto create = reinterpret_cast<CreateOblsObjFn>(reinterpret_cast<void*>(GetProcAddress(module, "CreateOblsObj")));
#else
  // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, instead of at a
  // later call through the table.
  void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
    return nullptr;
  }
  auto create = reinterpret_cast<CreateOblsObjFn>(dlsym(module, "CreateOblsObj"));
#endif
  if (!create) std::fprintf(stderr, "%s has no CreateOblsObj\n", library);
  return create;
}

// Counted by expect and printed by main at the end. g_failures is also the result of checkEmpty
// and checkFiles, so 0 means that nothing failed.
int g_checks = 0;
int g_failures = 0;

// Records a failure and carries on, so one run shows all the answers that are wrong.
void expect(bool ok, const char* what) {
  ++g_checks;
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

int checkEmpty(QXOblsObject* o) {
  const QXOblsObjectTable* t = o->table;
  // A marker that no getter may overwrite: a refused query has to leave the caller's variable as
  // it was.
  double value = 42.0;
  expect(t->width(o) == 0, "width is 0");
  expect(t->height(o) == 0, "height is 0");
  expect(t->numLevels(o) == 0, "numLevels is 0");
  expect(t->isOpen(o) == 0, "isOpen is false");
  expect(t->isGeoreferenced(o) == 0, "isGeoreferenced is false");
  int32_t (QX_THISCALL* getters[6])(QXOblsObject*, double*) = {t->getXResolution, t->getYResolution, t->getXOrigin,
                                                               t->getYOrigin,     t->getXRotation,   t->getYRotation};
  bool gettersFalse = true;
  // The && stops calling getters after the first one that does not answer 0. When all six answer
  // 0, the one comparison of value below covers them all.
  for (auto getter : getters) gettersFalse = gettersFalse && getter(o, &value) == 0;
  expect(gettersFalse && value == 42.0, "georeferencing getters answer false and leave the value");
  expect(t->reserved2(o, 7) == 0, "entry 2 answers false");
  expect(t->reserved14(o) == 0, "entry 14 answers false");
  expect(t->scaleForLevel(o, -3) == 0.125, "scaleForLevel(-3) is 0.125");
  expect(t->scaleForLevel(o, 0) == 1.0, "scaleForLevel(0) is 1");
  // The three expected levels fit a base-2 logarithm cut toward zero: log2(0.3) is about -1.74 and
  // gives -1, where rounding down would give -2; log2(3.9) is about 1.96 and gives 1.
  expect(t->levelForScale(o, 0.3) == -1, "levelForScale(0.3) is -1");
  expect(t->levelForScale(o, 3.9) == 1, "levelForScale(3.9) is 1");
  expect(t->levelForScale(o, 1.99) == 0, "levelForScale(1.99) is 0");
  expect(t->renderRegion(o, 10, 10, 20, 20, 0) == nullptr, "renderRegion answers null");
  expect(t->renderFullResolution(o) == 0, "renderFullResolution answers false");
  // Comes last, so that the checks above see an object that has not yet been asked to open
  // anything.
  expect(t->open(o, "no-such-file.img") == 0, "open of a missing file answers false");
  return g_failures;
}

bool writeFile(const std::string& path, const void* bytes, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The whole buffer is written as one item, so a partial write counts as failure. fwrite answers
  // 0 for a size of 0, hence the separate test for an empty file.
  bool ok = size == 0 || std::fwrite(bytes, size, 1, f) == 1;
  // fclose stands first so that the file is closed even after a failed write; buffered bytes may
  // also fail only at this point.
  return (std::fclose(f) == 0) && ok;
}

// The answers of an object that holds no image.
bool answersEmpty(QXOblsObject* o) {
  const QXOblsObjectTable* t = o->table;
  double value = 42.0;
  return t->isOpen(o) == 0 && t->width(o) == 0 && t->height(o) == 0 && t->numLevels(o) == 0 &&
         t->isGeoreferenced(o) == 0 && t->getXResolution(o, &value) == 0 && value == 42.0 &&
         t->renderRegion(o, 10, 10, 20, 20, 0) == nullptr && t->renderFullResolution(o) == 0;
}

// One object goes through all the cases, so state left behind by a refused open shows up in the
// checks that follow. Answers 1 at once if a test file cannot be written, otherwise the number of
// failures.
int checkFiles(QXOblsObject* o, const std::string& folder) {
  const QXOblsObjectTable* t = o->table;
  struct Case {
    const char* name;
    const char* bytes;
    size_t size;
    const char* what;
  };
  // The sizes are given explicitly because the contents hold zero bytes, at which strlen would
  // stop. A null name marks the case for which no file is written.
  const Case cases[] = {
      {nullptr, nullptr, 0, "a missing file is refused"},
      {"empty.img", "", 0, "an empty file is refused"},
      {"short.img", "ombl", 4, "a 4-byte file is refused"},
      {"magic.img", "ombx\0\0\0\0", 8, "a wrong magic is refused"},
      {"version5.img", "ombl\x05\0\0\0", 8, "version byte 5 is refused"},
      {"version127.img", "ombl\x7f\0\0\0", 8, "version byte 127 is refused"},
      {"newer.img", "ombl\x03\0\x1a\x71", 8, "a file of the newer generation without an image is refused"},
      {"older.img", "ombl\0\0\0\0", 8, "a header of the older generation with nothing behind it is refused"},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + (c.name ? c.name : "no-such-file.img");
    if (c.name && !writeFile(path, c.bytes, c.size)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    expect(t->open(o, path.c_str()) == 0 && answersEmpty(o), c.what);
    if (c.name) std::remove(path.c_str());
  }
  // Longer than a single file name may be on the usual Linux file systems (255 bytes) and than the
  // classic Windows path limit of 260, so no such file can be there.
  const std::string longPath(300, 'a');
  expect(t->open(o, longPath.c_str()) == 0 && answersEmpty(o), "a path of 300 characters is refused");
  return g_failures;
}

// Needs a DIB section, since the pixels are read straight from its memory; for another kind of
// bitmap GetObject fills in less than a DIBSECTION and the size test refuses it.
bool writeBmp(HBITMAP bitmap, const char* path) {
  DIBSECTION ds;
  std::memset(&ds, 0, sizeof ds);
  if (GetObject(bitmap, sizeof ds, &ds) != static_cast<int>(sizeof ds) || !ds.dsBm.bmBits) {
    std::fprintf(stderr, "the bitmap is not a DIB section\n");
    return false;
  }
  const int bpp = ds.dsBmih.biBitCount;
  const int64_t width = ds.dsBm.bmWidth;
  // Widened to 64 bits before the sign is changed, so that the negation cannot overflow.
  const int64_t height = ds.dsBm.bmHeight < 0 ? -int64_t{ds.dsBm.bmHeight} : ds.dsBm.bmHeight;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes for 15 of data.
  const int64_t stride = ((width * bpp + 31) / 32) * 4;
  const uint32_t paletteBytes = bpp == 8 ? 256 * 4 : 0;
  BITMAPFILEHEADER fh;
  std::memset(&fh, 0, sizeof fh);
  fh.bfType = 0x4D42;
  // The pixels start at 14 + 40 = 54 bytes, or at 1078 when the 1024-byte palette lies between.
  fh.bfOffBits = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + paletteBytes);
  fh.bfSize = static_cast<DWORD>(fh.bfOffBits + stride * height);
  BITMAPINFOHEADER ih = ds.dsBmih;
  ih.biSize = sizeof(BITMAPINFOHEADER);
  ih.biWidth = static_cast<LONG>(width);
  ih.biHeight = -static_cast<LONG>(height);  // top-down, as rendered
  ih.biSizeImage = static_cast<DWORD>(stride * height);
  // Zero stands for the full palette of the bit depth, which at 8 bits is the 256 entries written
  // below.
  ih.biClrUsed = 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1;
  // The palette is a plain grey ramp, entry i being (i, i, i); the section's own colour table is
  // not consulted.
  for (int i = 0; ok && i < (bpp == 8 ? 256 : 0); ++i) {
    unsigned char grey[4] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i),
                             static_cast<unsigned char>(i), 0};
    ok = std::fwrite(grey, 4, 1, f) == 1;
  }
  ok = ok && std::fwrite(ds.dsBm.bmBits, 1, static_cast<size_t>(stride * height), f) ==
                 static_cast<size_t>(stride * height);
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

// Relies on main having checked argc: argv[3] is there in both forms, argv[4] to argv[9] only in
// the long one.
int render(QXOblsObject* o, int argc, char** argv) {
  const QXOblsObjectTable* t = o->table;
  if (!t->open(o, argv[3])) {
    std::fprintf(stderr, "cannot open %s\n", argv[3]);
    return 1;
  }
  std::printf("size %d x %d, %d levels\n", t->width(o), t->height(o), t->numLevels(o));
  if (t->isGeoreferenced(o)) {
    double rx = 0, ry = 0, ox = 0, oy = 0, sx = 0, sy = 0;
    // The answers of the getters are not looked at; a value that is not filled in prints as the 0
    // it starts with.
    t->getXResolution(o, &rx);
    t->getYResolution(o, &ry);
    t->getXOrigin(o, &ox);
    t->getYOrigin(o, &oy);
    t->getXRotation(o, &sx);
    t->getYRotation(o, &sy);
    // 17 significant digits are enough to give back the exact double.
    std::printf("georeferenced: resolution %.17g %.17g, origin %.17g %.17g, rotation %.17g %.17g\n", rx, ry, ox,
                oy, sx, sy);
  } else {
    std::printf("not georeferenced\n");
  }
  // The short form ends here, after printing the image's properties.
  if (argc < 10) return 0;
  HBITMAP bitmap = t->renderRegion(o, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                                   std::atoi(argv[7]), std::atoi(argv[8]));
  if (!bitmap) {
    std::fprintf(stderr, "the render answered no bitmap\n");
    return 1;
  }
  if (!writeBmp(bitmap, argv[9])) return 1;
  std::printf("wrote %s\n", argv[9]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The exact counts matter, because the code below indexes argv without testing it again.
  if (!((mode == "check-empty" && argc == 3) || (mode == "check-files" && argc == 4) ||
        (mode == "render" && (argc == 4 || argc == 10)))) {
    std::fprintf(stderr,
                 "usage: maphost check-empty LIBRARY\n"
                 "       maphost check-files LIBRARY FOLDER\n"
                 "       maphost render LIBRARY IMAGE [X Y W H LEVEL OUT.bmp]\n");
    return 2;
  }
  CreateOblsObjFn create = loadCreate(argv[2]);
  if (!create) return 1;
  QXOblsObject* object = create();
  if (!object) {
    std::fprintf(stderr, "CreateOblsObj answered null\n");
    return 1;
  }
  int rc = mode == "check-empty"   ? checkEmpty(object)
           : mode == "check-files" ? checkFiles(object, argv[3])
                                   : render(object, argc, argv);
  // Reached after failed checks and renders too. The object was made inside the library, so it is
  // released through its own table and not with delete.
  object->table->destroy(object, 1);
  if (mode != "render") std::printf("%d passed, %d failed\n", g_checks - g_failures, g_failures);
  // Folded to 0 or 1 because rc may be a count of failures, and a Linux exit status keeps just the
  // low 8 bits: 256 would read as success.
  return rc == 0 ? 0 : 1;
}
