// Runs a fuzz target over every file of the given folders (or files) without libFuzzer, so the
// seed corpus and the kept crash cases are replayed by the ordinary test builds. One program holds
// every target: linking the library into each of them cost more than replaying their seeds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/replay_targets.h"

namespace {

void RunOne(const SFuzzTarget& target, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  target.pRun(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

const SFuzzTarget* FindTarget(const char* pszName) {
  for (size_t i = 0; i < kFuzzTargetCount; ++i)
    if (std::strcmp(kFuzzTargets[i].pszName, pszName) == 0) return &kFuzzTargets[i];
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const SFuzzTarget* pTarget = argc > 1 ? FindTarget(argv[1]) : nullptr;
  if (!pTarget) {
    std::fprintf(stderr, "usage: %s TARGET [FOLDER or FILE]...\ntargets:",
                 argc > 0 ? argv[0] : "zdx_fuzz_replay");
    for (size_t i = 0; i < kFuzzTargetCount; ++i)
      std::fprintf(stderr, " %s", kFuzzTargets[i].pszName);
    std::fprintf(stderr, "\n");
    return 2;
  }
  size_t nRun = 0;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path root(argv[i]);
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
          RunOne(*pTarget, entry.path());
          ++nRun;
        }
    } else if (std::filesystem::is_regular_file(root)) {
      RunOne(*pTarget, root);
      ++nRun;
    }
  }
  // An empty input is a case of its own.
  pTarget->pRun(nullptr, 0);
  std::printf("%s: replayed %zu inputs\n", pTarget->pszName, nRun);
  return 0;
}
