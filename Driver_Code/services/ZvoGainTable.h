// The analog board's gain table in the recorder's SRAM: one ratio for each
// of the 9 channels and 4 input ranges, each a little-endian u32 holding the
// ratio in millionths, channel-major (entry = channel x 4 + range).
#pragma once

#include <cstdint>

inline constexpr uint32_t kGainTableAddress = 0x000FFC00;  // the last KiB of the 1 MiB SRAM
inline constexpr int kGainChannels = 9;
inline constexpr int kGainRanges = 4;
inline constexpr uint32_t kGainTableBytes = kGainChannels * kGainRanges * 4;
inline constexpr double kGainUnitsPerRatio = 1000000.0;

constexpr uint32_t GainEntryAddress(int channel, int range) {
  return kGainTableAddress + static_cast<uint32_t>(channel * kGainRanges + range) * 4;
}
