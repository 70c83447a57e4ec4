#include "tags/asf_header_check.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/byte_order.h"

namespace zdx::asf {
namespace {

using SGuid = std::array<uint8_t, 16>;

// The object GUIDs as the file holds them (little-endian fields).
constexpr SGuid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr SGuid kExtendedContent = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                    0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr SGuid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr SGuid kMetadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                             0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr SGuid kMetadataLibrary = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                    0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

constexpr int64_t kObjectHeader = 24;       // GUID and 64-bit size
constexpr int64_t kHeaderObjectStart = 30;  // the header object's own fields
constexpr int64_t kExtensionStart = 46;     // the header extension's own fields
// A descriptor: name length, value type, value length (16 bits each). A metadata (library)
// record: two 16-bit fields, name length, data type (16 bits), data length (32 bits).
constexpr int64_t kDescriptorFixed = 6;
constexpr int64_t kRecordFixed = 12;

class CReader {
 public:
  explicit CReader(FILE* pFile) : m_pFile(pFile) {}
  bool Read(int64_t nAt, void* pDst, size_t nBytes) {
    return fseeko(m_pFile, static_cast<off_t>(nAt), SEEK_SET) == 0 &&
           std::fread(pDst, 1, nBytes, m_pFile) == nBytes;
  }

 private:
  FILE* m_pFile;
};

// The records of a descriptor or metadata object with its body in [nAt, nEnd): a 16-bit count,
// then records of a fixed part and the variable lengths it names.
bool RecordsFit(CReader& reader, int64_t nAt, int64_t nEnd, bool bMetadata) {
  uint8_t count[2];
  if (nEnd - nAt < 2 || !reader.Read(nAt, count, 2)) return false;
  const int64_t nCount = LoadLe16(count);
  const int64_t nFixed = bMetadata ? kRecordFixed : kDescriptorFixed;
  nAt += 2;
  if (nCount > (nEnd - nAt) / nFixed) return false;
  for (int64_t i = 0; i < nCount; ++i) {
    uint8_t fixed[kRecordFixed];
    if (nEnd - nAt < nFixed) return false;
    int64_t nVariable = 0;
    if (bMetadata) {
      if (!reader.Read(nAt, fixed, kRecordFixed)) return false;
      nVariable = int64_t{LoadLe16(fixed + 4)} + LoadLe32(fixed + 8);
      nAt += kRecordFixed;
    } else {
      // Name length, the name, then value type and value length.
      if (!reader.Read(nAt, fixed, 2)) return false;
      const int64_t nName = LoadLe16(fixed);
      if (nEnd - nAt - 2 < nName + 4 || !reader.Read(nAt + 2 + nName, fixed + 2, 4)) return false;
      nVariable = nName + LoadLe16(fixed + 4);
      nAt += kDescriptorFixed;
    }
    if (nVariable > nEnd - nAt) return false;
    nAt += nVariable;
  }
  return true;
}

// The objects filling [nAt, nEnd), at most nObjects of them when given; each attribute object
// among them is walked too.
bool ObjectsFit(CReader& reader, int64_t nAt, int64_t nEnd, int64_t nObjects) {
  if (nObjects >= 0 && nObjects > (nEnd - nAt) / kObjectHeader) return false;
  while (nEnd - nAt >= kObjectHeader && nObjects != 0) {
    uint8_t head[kObjectHeader];
    if (!reader.Read(nAt, head, sizeof head)) return false;
    const uint64_t nSize = LoadLe32(head + 16) | uint64_t{LoadLe32(head + 20)} << 32;
    if (nSize < kObjectHeader || nSize > static_cast<uint64_t>(nEnd - nAt)) return false;
    const int64_t nObjectEnd = nAt + static_cast<int64_t>(nSize);
    SGuid guid;
    std::memcpy(guid.data(), head, guid.size());
    if (guid == kExtendedContent && !RecordsFit(reader, nAt + kObjectHeader, nObjectEnd, false))
      return false;
    if ((guid == kMetadata || guid == kMetadataLibrary) &&
        !RecordsFit(reader, nAt + kObjectHeader, nObjectEnd, true))
      return false;
    if (guid == kHeaderExtension) {
      uint8_t size[4];
      if (nSize < kExtensionStart || !reader.Read(nAt + kExtensionStart - 4, size, 4)) return false;
      const int64_t nData = LoadLe32(size);
      if (nData > nObjectEnd - (nAt + kExtensionStart) ||
          !ObjectsFit(reader, nAt + kExtensionStart, nAt + kExtensionStart + nData, -1))
        return false;
    }
    nAt = nObjectEnd;
    if (nObjects > 0) --nObjects;
  }
  return true;
}

}  // namespace

bool HeaderCountsFit(FILE* pFile) {
  if (!pFile || fseeko(pFile, 0, SEEK_END) != 0) return false;
  const int64_t nFileSize = ftello(pFile);
  CReader reader(pFile);
  uint8_t head[kHeaderObjectStart];
  if (nFileSize < kHeaderObjectStart || !reader.Read(0, head, sizeof head) ||
      std::memcmp(head, kHeader.data(), kHeader.size()) != 0)
    return false;
  const uint64_t nSize = LoadLe32(head + 16) | uint64_t{LoadLe32(head + 20)} << 32;
  if (nSize < kHeaderObjectStart || nSize > static_cast<uint64_t>(nFileSize)) return false;
  return ObjectsFit(reader, kHeaderObjectStart, static_cast<int64_t>(nSize), LoadLe32(head + 24));
}

}  // namespace zdx::asf
