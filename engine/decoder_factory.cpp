#include "engine/decoder_factory.h"

#include <strings.h>

#include <cstring>

#include "decoders/dec_aac.h"
#include "decoders/dec_amr.h"
#include "decoders/dec_mp3_mad.h"
#include "decoders/dec_ogg.h"
#include "decoders/dec_wav.h"
#include "decoders/dec_wma.h"

namespace zdx {
namespace {

using MakeDecoder = CDecoder* (*)(const char*);

template <class T>
CDecoder* Make(const char* pszPath) {
  return new T(pszPath);
}

struct DecoderEntry {
  const char* pszExtension;
  MakeDecoder pMake;  // null until that format's decoder is built
};

// Compared in this order, without regard to letter case.
// One row per line, so that a decoder landing touches only its own row.
// clang-format off
constexpr DecoderEntry kDecoders[] = {
    {".wav", &Make<CDecWav>},
    {".ogg", &Make<CDecOgg>},
    {".mp3", &Make<CDecMp3Mad>},
    {".wma", &Make<CDecWma>},
    {".aac", &Make<CDecAac>},
    {".mp4", &Make<CDecAac>},
    {".m4a", &Make<CDecAac>},
    {".m4p", &Make<CDecAac>},
    {".amr", &Make<CDecAmr>},
};
// clang-format on

}  // namespace

const char* FindExtension(const char* pszPath) {
  if (!pszPath) return nullptr;
  const size_t nLength = std::strlen(pszPath);
  if (nLength < 2) return nullptr;
  const char* p = pszPath + nLength - 1;
  while (p > pszPath && *p != '.') --p;
  return *p == '.' ? p : nullptr;
}

CDecoder* CreateDecoder(const char* pszPath) {
  const char* pszExt = FindExtension(pszPath);
  if (!pszExt || std::strlen(pszExt) != 4) return nullptr;
  for (const DecoderEntry& entry : kDecoders)
    if (strcasecmp(pszExt, entry.pszExtension) == 0)
      return entry.pMake ? entry.pMake(pszPath) : nullptr;
  return nullptr;
}

}  // namespace zdx
