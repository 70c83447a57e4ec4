// The format sniffer over arbitrary bytes: every recogniser and the description of an unknown file
// answer without reading beyond the head, and a file's head read from disk (ID3v2 tags stepped
// over by their sizes) is the head of the same bytes in memory, with the same choice of row.
#include <cstdint>

#include "formats/sniff.h"
#include "fuzz/fuzz_file.h"
#include "jobs/input_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const zdx::SSniffHead head = zdx::SniffHeadOfBytes({pData, nSize});
  if (head.start.size() > zdx::kSniffStartBytes || head.body.size() > zdx::kSniffBodyBytes)
    __builtin_trap();
  FuzzFile file(pData, nSize, ".mp3");
  if (!file.Ok()) return 0;
  const zdx::SInputChoice choice = zdx::ChooseInputFormatOfHead(head, file.Path());
  if (!choice.pFormat && choice.strFound.empty()) __builtin_trap();

  zdx::SSniffHead fromFile;
  FILE* pFile = std::fopen(file.Path(), "rb");
  if (!pFile) return 0;
  const bool bRead = zdx::ReadSniffHead(pFile, fromFile);
  std::fclose(pFile);
  if (!bRead || fromFile.start != head.start || fromFile.body != head.body ||
      fromFile.nTagBytes != head.nTagBytes || fromFile.nFileSize != head.nFileSize)
    __builtin_trap();
  if (zdx::ChooseInputFormat(file.Path()).pFormat != choice.pFormat) __builtin_trap();
  return 0;
}
