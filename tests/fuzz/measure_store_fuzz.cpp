// The store of measures, read at every start from a file in the user's cache
// that anything may have damaged or written. The input is tried as it is, and
// again with its checksum made right, so that the records themselves are
// reached: whatever is taken must be what the program would have written.
#include <cstdint>
#include <string>

#include "engine/store/measure_store.h"
#include "fuzz_input.h"

namespace {

// The header: a 16-byte name, the version, the count, the body's checksum.
constexpr std::size_t kChecksumAt = 24;
constexpr std::size_t kBodyAt = 32;

// The format's checksum (64-bit FNV-1a of the body).
std::uint64_t checksum(std::string_view body) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : body) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

void check(const std::string& bytes) {
  const auto entries = sonarelo::decodeStore(bytes);
  if (entries) FUZZ_CHECK(sonarelo::encodeStore(*entries) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(fuzz::text(data, size));
  check(bytes);
  if (bytes.size() >= kBodyAt) {
    const std::uint64_t h = checksum(std::string_view(bytes).substr(kBodyAt));
    for (int i = 0; i < 8; ++i) bytes[kChecksumAt + i] = static_cast<char>((h >> (8 * i)) & 0xff);
    check(bytes);
  }
  return 0;
}
