// zendrafix_describe OUTDIR: writes what describes the command from its own option table, for the
// build to install: OUTDIR/man1/zendrafix.1, OUTDIR/man1/tallowmere.1, and the completions
// OUTDIR/bash/zendrafix, OUTDIR/zsh/_zendrafix and OUTDIR/fish/zendrafix.fish.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/command_model.h"
#include "cli/describe/completions.h"
#include "cli/describe/man_page.h"

namespace {

bool Write(const std::filesystem::path& path, const std::string& strText) {
  std::error_code error;
  // The error code is not read: if the folder could not be made, opening the file fails and the
  // check below reports it.
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << strText;
  // Closing before the check flushes the buffer, so a full disk is noticed too. The stream's
  // failure state persists, so one test covers opening, writing and closing.
  file.close();
  if (file) return true;
  std::fprintf(stderr, "zendrafix_describe: cannot write '%s'\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zendrafix_describe OUTDIR\n");
    return 2;
  }
  using namespace zdx::cli;
  const std::filesystem::path out = argv[1];
  const SCommandModel program = ReadCommandModel();
  // The && chain stops at the first file that fails; later files are neither built nor written,
  // and those already written stay.
  const bool bOk = Write(out / "man1/zendrafix.1", ZendrafixManPage(program, ZDX_VERSION)) &&
                   Write(out / "man1/tallowmere.1", TallowmereManPage(ZDX_VERSION)) &&
                   Write(out / "bash/zendrafix", BashCompletion(program)) &&
                   Write(out / "zsh/_zendrafix", ZshCompletion(program)) &&
                   Write(out / "fish/zendrafix.fish", FishCompletion(program));
  return bOk ? 0 : 1;
}
