// A test suite whose input files other programs make (ffmpeg, lame, ...) are made once per build
// (or once for the builds that share them, see MakeFixturesOnce) and shared by all its tests.
// When a program is missing or fails, the folder is dropped and the suite's SetUp skips. Suite is
// the deriving class, so that every suite has a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/support/test_util.h"

namespace zdx::test {

template <typename Suite>
class SharedFilesTest : public ::testing::Test {
 protected:
  // From the suite's SetUpTestSuite, once its programs are known to be there: make writes into
  // s_pFixtures and answers false when a command failed.
  static void MakeSharedFiles(const char* pszName, const char* pszSourceFile, EMadeBy madeBy,
                              const std::function<bool()>& make) {
    s_pFixtures = std::make_unique<TempDir>();
    if (!MakeFixturesOnce(pszName, pszSourceFile, madeBy, *s_pFixtures, make)) s_pFixtures.reset();
  }
  static void TearDownTestSuite() { s_pFixtures.reset(); }

  static inline std::unique_ptr<TempDir> s_pFixtures;  // null: the files could not be made
};

}  // namespace zdx::test
