/*
 * Builds two indexes of all inputs, by resolved path and by device and inode, and then checks each
 * output against both and against the outputs before it. The inputs have to be indexed first,
 * because an output may hit an input that stands later in the list. The maps point into the
 * caller's items and live only as long as the call.
 */
#include "cli/batch_safety.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace zdx::cli {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The path with every existing part resolved (links, "..", "."), for comparing names.
std::string CanonicalName(const std::string& strPath) {
  std::error_code error;
  const std::filesystem::path canonical =
      std::filesystem::weakly_canonical(std::filesystem::absolute(strPath, error), error);
  // A path that cannot be resolved is compared as written.
  return error ? strPath : canonical.string();
}

// False when stat fails, as for an output that is not there yet. stat follows symbolic links, so a
// link gets its target's identity.
bool IdOf(const std::string& strPath, FileId& id) {
  struct stat st {};
  if (stat(strPath.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

std::vector<std::string> OutputConflicts(const std::vector<SBatchItem>& items) {
  std::map<std::string, const SBatchItem*> inputNames;
  std::map<FileId, const SBatchItem*> inputIds;
  for (const SBatchItem& item : items) {
    inputNames.emplace(CanonicalName(item.strInput), &item);
    if (FileId id; IdOf(item.strInput, id)) inputIds.emplace(id, &item);
  }
  std::vector<std::string> conflicts;
  std::map<std::string, const SBatchItem*> outputNames;
  for (const SBatchItem& item : items) {
    const std::string strName = CanonicalName(item.strOutput);
    const SBatchItem* pInput = nullptr;
    if (const auto it = inputNames.find(strName); it != inputNames.end()) pInput = it->second;
    // Only needed when the names differ: a hard link has a path of its own but shares device and
    // inode.
    if (FileId id; !pInput && IdOf(item.strOutput, id))
      if (const auto it = inputIds.find(id); it != inputIds.end()) pInput = it->second;
    if (pInput) {
      conflicts.push_back("'" + item.strInput + "' would write '" + item.strOutput + "', which " +
                          (pInput == &item ? std::string("is that input itself")
                                           : "is the input '" + pInput->strInput + "'"));
      // Not entered among the output names, so an item gives at most one line.
      continue;
    }
    const auto [it, bNew] = outputNames.emplace(strName, &item);
    if (!bNew)
      conflicts.push_back("'" + it->second->strInput + "' and '" + item.strInput +
                          "' would both write '" + item.strOutput + "'");
  }
  return conflicts;
}

}  // namespace zdx::cli
