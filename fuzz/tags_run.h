// Shared by the tag fuzz targets, one per container: the bytes as a file of that container, its
// tags read and listed as `info` would, then the record written into a copy of the same bytes (a
// field changed and a picture added, as a conversion's overrides would) and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "tags/tags.h"

namespace zdx::fuzz {

inline void ReadAndRewriteTags(const uint8_t* pData, size_t nSize, const char* pszExtension) {
  FuzzFile file(pData, nSize, pszExtension);
  if (!file.Ok()) return;
  STags tags;
  std::string strWarning;
  if (!ReadTags(file.Path(), tags, &strWarning)) return;
  ListTags(tags);

  FuzzFile copy(pData, nSize, pszExtension);
  if (!copy.Ok()) return;
  tags.Set(tagkey::kTitle, "fuzz");
  STagPicture picture;
  picture.strMime = "image/png";
  picture.data = {0x89, 'P', 'N', 'G'};
  tags.m_pictures.push_back(picture);
  STagOptions options;
  options.nId3v2Version = nSize % 2 == 0 ? 3 : 4;
  std::string strError;
  std::vector<std::string> dropped;
  if (WriteTags(copy.Path(), tags, options, &strError, &dropped) != ETagWrite::kWritten) return;
  // A copy we wrote is one we can read again, with the field we set.
  STags back;
  if (!ReadTags(copy.Path(), back, &strWarning)) __builtin_trap();
  if (back.Get(tagkey::kTitle) != "fuzz") __builtin_trap();
}

}  // namespace zdx::fuzz
