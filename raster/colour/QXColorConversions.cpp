#include "raster/colour/QXColorConversions.h"

#include "raster/colour/QXCmykToRgbConverter.h"
#include "raster/colour/QXGrayConverter.h"
#include "raster/colour/QXRgbToCmykConverter.h"
#include "raster/colour/QXYiqConverter.h"
#include "raster/colour/QXYiqkToRgbConverter.h"
#include "raster/framework/pixels/QXConverterRegistry.h"

#include <memory>

void registerColorConversions() {
  QXConverterRegistry::add(std::make_unique<QXCmykToRgbFactory>());
  QXConverterRegistry::add(std::make_unique<QXCmykToRgbkFactory>());
  QXConverterRegistry::add(std::make_unique<QXRgbToCmykFactory>());
  QXConverterRegistry::add(std::make_unique<QXRgbToGrayFactory>());
  QXConverterRegistry::add(std::make_unique<QXYiqToRgbFactory>());
  QXConverterRegistry::add(std::make_unique<QXRgbToYiqFactory>());
  QXConverterRegistry::add(std::make_unique<QXCmykToYiqkFactory>());
  QXConverterRegistry::add(std::make_unique<QXYiqkToCmykFactory>());
  QXConverterRegistry::add(std::make_unique<QXYiqkToRgbFactory>());
  QXConverterRegistry::add(std::make_unique<QXGrayToRgbFactory>());
}
