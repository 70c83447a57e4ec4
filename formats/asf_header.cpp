/*
 * Pulls whole-file figures out of an ASF header. A first read of 30 bytes checks the GUID and
 * gives the header's size, a second loads the complete header, and a walk from object to object
 * looks for the File Properties. A last read just past the header looks for the data object and
 * its size. The reads are positioned ones on the descriptor, so the FILE's own position is not
 * disturbed.
 */
#include "formats/asf_header.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/byte_order.h"

namespace zdx {
namespace {

constexpr uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kDataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kFilePropertiesObject[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The header object's own fields: GUID, size, object count, two reserved bytes.
constexpr size_t kHeaderFields = 30;
// An object: GUID and size; the File Properties object then has 80 bytes of its own.
constexpr size_t kObjectFields = 24;
constexpr size_t kFilePropertiesBytes = kObjectFields + 80;
// Headers beyond this hold no File Properties object worth reading.
constexpr uint64_t kMaxHeaderBytes = 1 << 20;

uint64_t LoadLe64(const uint8_t* p) {
  // The upper half is widened first, since shifting a 32-bit value by 32 is undefined.
  return LoadLe32(p) | uint64_t{LoadLe32(p + 4)} << 32;
}

}  // namespace

bool ReadAsfFileProperties(FILE* pFile, AsfFileProperties* pProperties) {
  const int fd = pFile ? fileno(pFile) : -1;
  uint8_t head[kHeaderFields] = {};
  if (fd < 0 || pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, kHeaderObject, 16) != 0)
    return false;
  const uint64_t nHeaderBytes = LoadLe64(head + 16);
  if (nHeaderBytes < kHeaderFields || nHeaderBytes > kMaxHeaderBytes) return false;
  std::vector<uint8_t> header(static_cast<size_t>(nHeaderBytes));
  if (pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
    return false;
  for (size_t i = kHeaderFields; i + kObjectFields <= header.size();) {
    const uint64_t nSize = LoadLe64(header.data() + i + 16);
    // A size of 0 would stall the walk and one past the remaining bytes would leave the buffer.
    // The loop condition keeps size() - i from wrapping, while adding an unchecked 64-bit size to
    // i could overflow.
    if (nSize < kObjectFields || nSize > header.size() - i) return false;
    if (std::memcmp(header.data() + i, kFilePropertiesObject, 16) == 0) {
      if (nSize < kFilePropertiesBytes) return false;
      const uint8_t* p = header.data() + i + kObjectFields + 16;  // after the file's own GUID
      pProperties->nFileSize = LoadLe64(p);
      pProperties->nDataPackets = LoadLe64(p + 16);
      pProperties->nPlayDuration = LoadLe64(p + 24);
      pProperties->nPrerollMs = LoadLe64(p + 40);
      pProperties->bBroadcast = (LoadLe32(p + 48) & 1) != 0;
      uint8_t data[kObjectFields] = {};
      // Kept when no data object directly follows the header. Otherwise header size plus object
      // size gives the end: 5000 and 100000 make 105000.
      pProperties->nDataEnd = pProperties->nFileSize;
      if (pread(fd, data, sizeof data, static_cast<off_t>(nHeaderBytes)) ==
              static_cast<ssize_t>(sizeof data) &&
          std::memcmp(data, kDataObject, 16) == 0)
        pProperties->nDataEnd = nHeaderBytes + LoadLe64(data + 16);
      return true;
    }
    i += static_cast<size_t>(nSize);
  }
  return false;
}

}  // namespace zdx
