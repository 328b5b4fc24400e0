/*
 * Keeps conversion factories in one process-wide state, keyed by a text made from source and
 * destination codes, and hands out the converters they make. Each operation on that state takes a
 * single mutex, which guards the factories, the default and the set of holders together. Lookup
 * tries the exact key first and turns to the default just for the pairs defaultServes accepts. The
 * last holder's release empties the table, so a user acquires before relying on it and releases
 * once when done.
 */
#include "raster/framework/pixels/QXConverterRegistry.h"

#include "raster/framework/pixels/QXPixelProps.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace {

// The mutex guards the other three members. Holders are bare addresses that are compared and never
// dereferenced.
struct RegistryState {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<QXConverterFactory>> factories;
  std::unique_ptr<QXConverterFactory> fallback;
  std::set<const void*> holders;
};

// Built on first use and never destroyed, so that objects released during
// the process's shutdown still find a valid lock.
RegistryState& state() {
  static RegistryState* registry = new RegistryState;
  return *registry;
}

// The caller already holds the lock; std::mutex is not recursive, so taking it here again would
// hang. Factory destructors run under that lock and must not call the registry.
void clearLocked(RegistryState& registry) {
  registry.fallback.reset();
  registry.factories.clear();  // frees the factories in key order
}

}  // namespace

std::string QXConverterRegistry::keyFor(int32_t sourceSpace, int32_t destinationSpace) {
  // The longest key, "-2147483648.to.-2147483648", takes 26 characters and a terminator, so 32
  // bytes never truncate.
  char key[32];
  std::snprintf(key, sizeof key, "%d.to.%d", static_cast<int>(sourceSpace), static_cast<int>(destinationSpace));
  return key;
}

void QXConverterRegistry::add(std::unique_ptr<QXConverterFactory> factory) {
  if (!factory) return;
  std::string key = keyFor(factory->sourceColorSpace(), factory->destinationColorSpace());
  RegistryState& registry = state();
  std::unique_ptr<QXConverterFactory> previous;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    // operator[] makes an empty slot for a new key, and previous then stays null.
    std::unique_ptr<QXConverterFactory>& slot = registry.factories[key];
    previous = std::move(slot);
    slot = std::move(factory);
  }
  // previous is freed here, outside the lock
}

void QXConverterRegistry::setDefault(std::unique_ptr<QXConverterFactory> factory) {
  RegistryState& registry = state();
  std::unique_ptr<QXConverterFactory> previous;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    previous = std::move(registry.fallback);
    registry.fallback = std::move(factory);
  }
}

void QXConverterRegistry::clear() {
  RegistryState& registry = state();
  std::lock_guard<std::mutex> guard(registry.lock);
  clearLocked(registry);
  registry.holders.clear();
}

void QXConverterRegistry::acquire(const void* holder) {
  RegistryState& registry = state();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.holders.insert(holder);
}

void QXConverterRegistry::release(const void* holder) {
  RegistryState& registry = state();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Without this return, a holder that never acquired would empty the table whenever no other
  // holder is recorded.
  if (registry.holders.erase(holder) == 0) return;
  if (registry.holders.empty()) clearLocked(registry);
}

// The destination comes first here, the reverse of keyFor. Destination 3 with source 10 is served,
// destination 10 with source 3 is not.
bool QXConverterRegistry::defaultServes(int32_t destinationSpace, int32_t sourceSpace) {
  return destinationSpace == sourceSpace ||
         (destinationSpace == kQXColorGray && (sourceSpace == kQXColorYIQ || sourceSpace == kQXColorYIQK));
}

std::unique_ptr<QXPixelConverter> QXConverterRegistry::createConverter(int32_t destinationSpace,
                                                                       int32_t sourceSpace,
                                                                       const QXPixelProps& destination,
                                                                       const QXPixelProps& source) {
  std::string key = keyFor(sourceSpace, destinationSpace);
  RegistryState& registry = state();
  // The factory is asked under the lock: a release on another thread could
  // otherwise free it in between. Converters do not refer to their factory.
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.factories.find(key);
  if (found != registry.factories.end() && found->second) {
    // A null answer from a filed factory is final; the default is not tried after it.
    return found->second->make(destination, source);
  }
  if (registry.fallback && defaultServes(destinationSpace, sourceSpace)) {
    return registry.fallback->make(destination, source);
  }
  return nullptr;
}

std::unique_ptr<QXPixelConverter> QXConverterRegistry::createConverter(const QXPixelProps& destination,
                                                                       const QXPixelProps& source) {
  return createConverter(destination.colorSpace(), source.colorSpace(), destination, source);
}
