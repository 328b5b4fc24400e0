// Writes the sample memory image of tests/support/recorder/SampleImage.h, and
// prints the digest of a file.
//
//   zvoimage write OUT.bin
//   zvoimage digest FILE
#include "tests/support/recorder/SampleImage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// Exits with 0 when the command ran, 1 when the output stream has failed after the write, and 2
// with the usage text for an unknown command or a wrong argument count.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
    const std::vector<uint8_t> image = zvotest::SampleMemoryImage();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A stream that could not be opened is already in the failed state, so this one test covers
    // that too.
    if (!out) return 1;
    std::printf("wrote %s: %zu bytes\n", argv[2], image.size());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "digest") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("digest: %016llx\n", static_cast<unsigned long long>(zvotest::BytesDigest(bytes.data(), bytes.size())));
    return 0;
  }
  std::fprintf(stderr, "usage: zvoimage write OUT.bin | zvoimage digest FILE\n");
  return 2;
}
