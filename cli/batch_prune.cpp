/*
 * Finds and deletes files in an output folder that the plan does not account for. PruneRefusal is
 * to be asked first, then PruneCandidates lists the files and Prune removes that list without
 * checking it against the plan again. Paths are compared in canonical form, so different spellings
 * of one file match.
 */
#include "cli/batch_prune.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/output_formats.h"

namespace zdx::cli {
namespace {

namespace fs = std::filesystem;

fs::path Canonical(const std::string& strPath) {
  std::error_code error;
  const fs::path path = fs::weakly_canonical(fs::absolute(strPath), error);
  return error ? fs::absolute(strPath).lexically_normal() : path;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  // Below "/m/out", "/m/out/a.mp3" becomes "a.mp3", while "/m/in/a.mp3" becomes "../in/a.mp3" and
  // is outside. The folder itself gives "." and counts as inside.
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

bool IsHidden(const fs::path& path) {
  const std::string strName = path.filename().string();
  return !strName.empty() && strName.front() == '.';
}

}  // namespace

std::string PruneRefusal(const std::string& strOutDir, const SBatchPlan& plan) {
  const fs::path outDir = Canonical(strOutDir);
  for (const SBatchItem& item : plan.items)
    if (Inside(Canonical(item.strInput), outDir))
      return "--prune: the output folder '" + strOutDir + "' holds an input ('" + item.strInput +
             "'); prune only a folder that holds outputs alone";
  return std::string();
}

std::vector<std::string> PruneCandidates(const std::string& strOutDir, const SBatchPlan& plan) {
  std::set<fs::path> keep;
  // Items that are skipped, current or another shard's are kept too; leaving them out would offer
  // their outputs for removal.
  for (const SBatchItem& item : plan.items) {
    keep.insert(Canonical(item.strOutput));
    keep.insert(Canonical(item.strInput));
  }
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(strOutDir, fs::directory_options::skip_permission_denied,
                                      error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    std::error_code typeError;
    if (IsHidden(path)) {
      if (it->is_directory(typeError)) it.disable_recursion_pending();
      continue;
    }
    // is_regular_file follows links, so links have to be ruled out on their own.
    if (it->is_symlink(typeError) || !it->is_regular_file(typeError)) continue;
    if (!FindFormatByPath(path.string()) || keep.count(Canonical(path.string())) != 0) continue;
    files.push_back(path.string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Prune(const std::string& strOutDir,
                               const std::vector<std::string>& files) {
  std::vector<std::string> failures;
  // The climb below stops by comparing with this path, so both sides must be canonical.
  const fs::path outDir = Canonical(strOutDir);
  for (const std::string& strFile : files) {
    std::error_code error;
    // A file already gone gives false without an error and is no failure.
    if (!fs::remove(strFile, error) && error) {
      failures.push_back("cannot remove '" + strFile + "': " + error.message());
      continue;
    }
    // The folders it leaves empty, up to the output folder itself.
    for (fs::path folder = Canonical(strFile).parent_path();
         folder != outDir && Inside(folder, outDir) && fs::is_empty(folder, error) && !error;
         folder = folder.parent_path())
      fs::remove(folder, error);
  }
  return failures;
}

}  // namespace zdx::cli
