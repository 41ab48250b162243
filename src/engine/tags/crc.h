#pragma once
// The checksums the tags carry.
#include <cstdint>
#include <string_view>

namespace sonarelo::tags {

// CRC-32 of ISO 3309 (the ID3v2 extended header's), continued from crc.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

// The LAME tag's CRC-16: polynomial 0x8005 taken least significant bit
// first, from 0.
std::uint16_t lameCrc16(std::string_view bytes);

}  // namespace sonarelo::tags
