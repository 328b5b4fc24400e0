#include "raster/colour/QXPixelConverters.h"

#include "raster/colour/QXColorConversions.h"
#include "raster/colour/QXSameSpaceConverter.h"
#include "raster/framework/pixels/QXConverterRegistry.h"

#include <memory>

void registerPixelConverters(const void* holder) {
  // The holder is recorded first, so that another object's release during
  // the filling cannot empty the registry under this one.
  QXConverterRegistry::acquire(holder);

  // Cross-space conversions, each family filing its descriptors in its own
  // file: one line per family here.
  registerColorConversions();

  QXConverterRegistry::setDefault(std::make_unique<QXSameSpaceFactory>());
}

void releasePixelConverters(const void* holder) { QXConverterRegistry::release(holder); }
