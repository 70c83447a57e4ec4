/*
 * Pins the lookup of error texts by code, the last-error state that a later call reads back, and
 * the choice of a decoder from a path's extension. The error tests set a code and read it back at
 * once, because the next set call replaces both code and description. The factory test needs no
 * files on disk: the path text alone decides.
 */
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "core/last_error.h"
#include "decoders/dec_wav.h"
#include "jobs/input_formats.h"

namespace zdx {
namespace {

TEST(LastError, TextsAndCodes) {
  EXPECT_STREQ(GetErrorText(EError::kBusy),
               "Cannot change paramters while another conversion is in progress.");
  EXPECT_STREQ(GetErrorText(EError::kWaveOut), "Unable to initialize wave-out system:\n");
  // The count is one past the last valid code, so this and -1 probe just outside both ends of the
  // table.
  EXPECT_EQ(GetErrorText(static_cast<EError>(kErrorCodeCount)), nullptr);
  EXPECT_EQ(GetErrorText(static_cast<EError>(-1)), nullptr);

  // The detail goes straight after the fixed text, whose trailing newline puts it on its own line.
  SetLastErrorCode(EError::kWaveOut, "no such device");
  EXPECT_EQ(GetLastErrorCode(), EError::kWaveOut);
  EXPECT_EQ(GetLastErrorDesc(), "Unable to initialize wave-out system:\nno such device");
  SetLastErrorCode(EError::kOk);
  EXPECT_EQ(GetLastErrorDesc(), "Operation completed successfully.");
  SetLastErrorCode(static_cast<EError>(99));
  EXPECT_EQ(GetLastErrorCode(), EError::kUnrecognized);
}

TEST(LastError, EveryCodeHasAText) {
  for (int n = 0; n < kErrorCodeCount; ++n)
    EXPECT_NE(GetErrorText(static_cast<EError>(n)), nullptr) << n;
}

TEST(DecoderFactory, ChoosesByExtension) {
  struct {
    const char* pszPath;
    const char* pszExtension;  // what FindExtension points at, or null
    bool bWav;                 // CreateDecoder gives a CDecWav
  } cases[] = {
      {"Song.WAV", ".WAV", true},
      {".wav", ".wav", true},
      {"/music/take.2/Song.wav", ".wav", true},
      {"Song.mpeg", ".mpeg", false},
      {"Song", nullptr, false},
      {"My.Files/readme", ".Files/readme", false},
      {"x", nullptr, false},
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    const char* pszExt = FindExtension(c.pszPath);
    if (c.pszExtension)
      EXPECT_STREQ(pszExt, c.pszExtension);
    else
      EXPECT_EQ(pszExt, nullptr);
    std::unique_ptr<CDecoder> pDec(CreateDecoder(c.pszPath));
    const CDecoder* pBase = pDec.get();
    // The null test must come first: typeid of a dereferenced null pointer throws instead of
    // comparing unequal.
    EXPECT_EQ(pBase != nullptr && typeid(*pBase) == typeid(CDecWav), c.bWav);
  }
  EXPECT_EQ(CreateDecoder(nullptr), nullptr);
}

}  // namespace
}  // namespace zdx
