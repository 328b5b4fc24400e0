// A plug-in object as the host holds it in tests: created, driven through
// its table of operations, destroyed through entry 0; and what the GDI
// stand-in knows of a bitmap it returned.
#pragma once

#include "raster/framework/plugin/QXOblsObjectImpl.h"

#include "gdi_standin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace plugintest {

struct Host {
  QXOblsObject* o = new QXOblsObjectImpl();
  const QXOblsObjectTable* t = o->table;
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() { t->destroy(o, 1); }
  bool open(const std::string& path) { return t->open(o, path.c_str()) != 0; }
  HBITMAP render(int32_t x, int32_t y, int32_t w, int32_t h, int32_t level) {
    return t->renderRegion(o, x, y, w, h, level);
  }
};

inline standin::gdi::BitmapView view(HBITMAP bitmap) {
  standin::gdi::BitmapView v{};
  EXPECT_TRUE(standin::gdi::inspect(bitmap, &v));
  return v;
}

}  // namespace plugintest
