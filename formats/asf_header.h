// What an ASF file's header promises about the whole file: its size, its data packets and its
// play duration (the File Properties object), so a file cut short can be told from a whole one.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zdx {

struct AsfFileProperties {
  uint64_t nFileSize = 0;
  uint64_t nDataPackets = 0;
  uint64_t nPlayDuration = 0;  // in 100 ns units, the preroll included
  uint64_t nPrerollMs = 0;
  bool bBroadcast = false;  // written live: sizes and counts are not filled in
  uint64_t nDataEnd = 0;    // where the data object (the packets) ends; an index may follow
};

// Reads the File Properties object from the header at the file's start, and the size of the data
// object after the header, without moving the file's read position. False when there is none.
bool ReadAsfFileProperties(FILE* pFile, AsfFileProperties* pProperties);

}  // namespace zdx
