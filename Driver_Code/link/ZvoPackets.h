// The recorder's packet layouts: the 64-byte command packet written to pipe
// 2 and the packets (code echo, length, data) that come back on the IN
// endpoints. All multi-byte fields are little-endian.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Command codes of the recorder's bus commands.
enum ZvoCommandCode : BYTE {
  kZvoSystemControl = 1,
  kZvoI2CAccess = 2,
  kZvoRTCAccess = 3,
  kZvoSRAMAccess = 4,
  kZvoBootMemoryAccess = 5,
  kZvoResetControl = 6,
  kZvoFlashMemoryAccess = 7,
  kZvoTHPAccess = 8,
};

// Function codes of the flash memory access (kZvoFlashMemoryAccess).
enum ZvoFlashFunction : BYTE {
  kZvoFlashPagesRead = 0x00,
  kZvoFlashRedundantRead = 0x11,
  kZvoFlashBufferLoad = 0x22,
  kZvoFlashBufferWrite = 0x33,
  kZvoFlashBufferCopy = 0x44,
  kZvoFlashScan = 0x55,
  kZvoFlashBufferFill = 0x66,
};

// The command packet: code, function, 16-bit count, 32-bit address, then up
// to 56 payload bytes.
struct ZvoCommandBuffer {
  static constexpr size_t kSize = 64;
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kPayloadSize = kSize - kHeaderSize;

  // Writes bytes 0-7 of a packet; the payload is left as it is.
  static void Frame(BYTE* packet, BYTE code, BYTE function, WORD count, DWORD address) {
    packet[0] = code;
    packet[1] = function;
    packet[2] = static_cast<BYTE>(count);
    packet[3] = static_cast<BYTE>(count >> 8);
    for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<BYTE>(address >> (8 * i));
  }
  static BYTE* Payload(BYTE* packet) { return packet + kHeaderSize; }
};

// A packet from the recorder: code echo, length, then `length` data bytes.
struct ZvoDataPacket {
  static constexpr size_t kMaxSize = 64;
  static constexpr size_t kHeaderSize = 2;
  static constexpr size_t kMaxData = 62;

  // Packets needed to frame `bytes` data bytes.
  static constexpr uint64_t PacketCount(uint64_t bytes) { return (bytes + kMaxData - 1) / kMaxData; }

  static WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
  static DWORD Le32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
  }
};

// Walks the data packets of one received buffer, never past the bytes that
// arrived: each step checks the code echo and that the announced length lies
// within what is left.
class ZvoPacketWalker {
 public:
  enum class Step { Data, End, BadCode, Truncated };

  ZvoPacketWalker(const BYTE* bytes, size_t received, BYTE expectedCode)
      : bytes_(bytes), received_(received), code_(expectedCode) {}

  // The next packet's data and length; `End` when no byte is left.
  Step Next(const BYTE** data, size_t* length) {
    if (at_ >= received_) return Step::End;
    const size_t left = received_ - at_;
    if (bytes_[at_] != code_) return Step::BadCode;
    if (left < ZvoDataPacket::kHeaderSize) return Step::Truncated;
    const size_t n = bytes_[at_ + 1];
    if (n > left - ZvoDataPacket::kHeaderSize) return Step::Truncated;
    *data = bytes_ + at_ + ZvoDataPacket::kHeaderSize;
    *length = n;
    at_ += ZvoDataPacket::kHeaderSize + n;
    return Step::Data;
  }

 private:
  const BYTE* bytes_;
  size_t received_;
  BYTE code_;
  size_t at_ = 0;
};
