// The process-wide table of conversion descriptors, shared by every plug-in
// object of the process. Descriptors are filed under the key "%d.to.%d" of
// their source and destination colour-space codes; a default descriptor
// serves equal spaces (and grey from YIQ or YIQK) when no key matches.
//
// Every operation takes the registry's lock, so objects on different threads
// may fill, read and release it at once. The registry is filled on behalf of
// holders (the plug-in objects that opened an image) and emptied only when
// the last holder releases it: one object going away must not take the
// conversions from another that is still rendering.
#pragma once

#include "raster/framework/pixels/QXConverterFactory.h"

#include <cstdint>
#include <memory>
#include <string>

class QXPixelConverter;
class QXPixelProps;

class QXConverterRegistry {
 public:
  QXConverterRegistry() = delete;

  // "%d.to.%d" of the source code, then the destination code.
  static std::string keyFor(int32_t sourceSpace, int32_t destinationSpace);

  // Files the factory under its key; the one filed there before is freed.
  // A null factory is ignored.
  static void add(std::unique_ptr<QXConverterFactory> factory);
  // Replaces (and frees) the default factory; null leaves no default.
  static void setDefault(std::unique_ptr<QXConverterFactory> factory);
  // Frees the default and every filed factory; the holders are forgotten.
  static void clear();

  // Records that holder has filled the registry (again); a holder counts
  // once however often it fills.
  static void acquire(const void* holder);
  // Forgets holder; when it was the last one, clears the registry. A holder
  // that never acquired changes nothing.
  static void release(const void* holder);

  // A converter from source to destination owned by the caller, or null:
  // the factory under the key when one is filed (whatever it answers), else
  // the default one for equal spaces or grey from YIQ / YIQK, else null.
  static std::unique_ptr<QXPixelConverter> createConverter(const QXPixelProps& destination,
                                                           const QXPixelProps& source);
  // The same lookup by colour-space codes.
  static std::unique_ptr<QXPixelConverter> createConverter(int32_t destinationSpace, int32_t sourceSpace,
                                                           const QXPixelProps& destination,
                                                           const QXPixelProps& source);

  // Whether the default applies to a pair with no filed factory.
  static bool defaultServes(int32_t destinationSpace, int32_t sourceSpace);
};
