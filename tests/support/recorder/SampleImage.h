// A fixed memory image for the checks that compare builds: a 256-block
// recorder laid out by the flash builder with a user attachment, three
// enabled channels and events of both kinds written by the event injector.
// The same bytes on every build (its numbers come from a plain xorshift).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvotest {

std::vector<uint8_t> SampleMemoryImage();
// FNV-1a over the bytes.
uint64_t BytesDigest(const uint8_t* bytes, size_t count);

}  // namespace zvotest
