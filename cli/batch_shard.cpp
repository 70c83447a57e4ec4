/*
 * Settles which part of the batch this process takes and tells whether a path belongs to it.
 * ChooseShard asks its sources in a fixed order, and the first one present decides: a bad value
 * there ends in nullopt with strError set instead of falling through to the next source. The parts
 * fit together only if all processes use the same count and see the same spelling of each path,
 * since the hash is taken over the bytes as given.
 */
#include "cli/batch_shard.h"

#include <cstdlib>

namespace zdx::cli {
namespace {

// A whole decimal number within 0 .. 2^31 - 1, nothing else.
std::optional<uint32_t> Number(const std::string& str) {
  // Ten digits are enough for the upper limit and keep the sum far below 64-bit overflow. Leading
  // zeros count too, so eleven digits are refused whatever their value.
  if (str.empty() || str.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (const char c : str) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0x7FFFFFFF) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// Unset and malformed both come back as nullopt; callers that must tell them apart ask getenv
// again.
std::optional<uint32_t> Env(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  if (!pszValue) return std::nullopt;
  return Number(pszValue);
}

// "SLURM_ARRAY_TASK_COUNT is 'x'" or "... is not set".
std::string Told(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  return std::string(pszName) + (pszValue ? " is '" + std::string(pszValue) + "'" : " is not set");
}

// This task's part of a Slurm job array: its ID counted from the array's lowest (arrays may start
// anywhere, --array=1-8) among the array's tasks. Every variable must be a number and the IDs
// consecutive, else each task would take a wrong part (or all of them) without a word.
std::optional<SShard> SlurmShard(std::string& strError) {
  constexpr const char* kAdvice = "; give each task its part with --shard K/N";
  const auto id = Env("SLURM_ARRAY_TASK_ID");
  if (!id) {
    strError = Told("SLURM_ARRAY_TASK_ID") + ", not a task number" + kAdvice;
    return std::nullopt;
  }
  const auto count = Env("SLURM_ARRAY_TASK_COUNT");
  if (!count || *count == 0) {
    strError =
        Told("SLURM_ARRAY_TASK_COUNT") +
        (std::getenv("SLURM_ARRAY_TASK_COUNT") ? ", not a number of tasks"
                                               : " (a Slurm that does not say the array's size)") +
        ", so the parts cannot be counted" + kAdvice;
    return std::nullopt;
  }
  const auto nMin = Env("SLURM_ARRAY_TASK_MIN");
  if (!nMin) {
    strError = Told("SLURM_ARRAY_TASK_MIN") + ", so the first part cannot be told" + kAdvice;
    return std::nullopt;
  }
  // The step may be missing, but when set it has to be exactly 1.
  if (const char* pszStep = std::getenv("SLURM_ARRAY_TASK_STEP")) {
    const auto step = Number(pszStep);
    if (!step || *step != 1) {
      strError = Told("SLURM_ARRAY_TASK_STEP") +
                 ": the task IDs of an array with steps (--array=0-9:2) are not consecutive, so "
                 "they do not number the parts" +
                 kAdvice;
      return std::nullopt;
    }
  }
  // The first test keeps the unsigned subtraction from wrapping. For --array=1,4,7 the lowest ID
  // is 1 and the count 3, so task 4 gives 3 >= 3 and is refused.
  if (*id < *nMin || *id - *nMin >= *count) {
    strError = "SLURM_ARRAY_TASK_ID " + std::to_string(*id) + " is outside the array of " +
               std::to_string(*count) + " tasks from " + std::to_string(*nMin) +
               " (an array given as a list, --array=1,4,7, has gaps)" + kAdvice;
    return std::nullopt;
  }
  // With --array=1-8, task 3 becomes index 2 of 8.
  return SShard{*id - *nMin, *count};
}

}  // namespace

uint64_t Fnv1a64(const std::string& strBytes) {
  uint64_t nHash = 0xcbf29ce484222325ULL;
  for (const char c : strBytes) {
    // Where char is signed, a byte from 0x80 up would be sign-extended without the cast and change
    // the upper hash bits, moving non-ASCII paths to other parts.
    nHash ^= static_cast<unsigned char>(c);
    nHash *= 0x100000001b3ULL;
  }
  return nHash;
}

// nCount must not be 0; ChooseShard never returns such a part. With the default count of 1 the
// remainder is 0 for every path.
bool InShard(const std::string& strPath, const SShard& shard) {
  return Fnv1a64(strPath) % shard.nCount == shard.nIndex;
}

std::string ShardKeyOfFolder(const std::string& strPath) {
  const size_t nSlash = strPath.find_last_of('/');
  return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash);
}

std::optional<SShard> ChooseShard(const std::string& strShard, uint32_t nShards,
                                  std::string& strError) {
  strError.clear();
  if (!strShard.empty()) {
    const size_t nSlash = strShard.find('/');
    // "3/8" becomes index 2 of 8. Without a slash the whole text is read as K, and the missing N
    // refuses it.
    const auto k = Number(strShard.substr(0, nSlash));
    const auto n = nSlash == std::string::npos ? std::nullopt : Number(strShard.substr(nSlash + 1));
    if (!k || !n || *n == 0 || *k == 0 || *k > *n) {
      strError = "--shard " + strShard + ": K/N with 1 <= K <= N (parts count from 1)";
      return std::nullopt;
    }
    return SShard{*k - 1, *n};
  }
  if (nShards > 0) {
    const char* pszIndex = std::getenv("JOB_COMPLETION_INDEX");
    const auto index = Env("JOB_COMPLETION_INDEX");
    if (!pszIndex || !index || *index >= nShards) {
      strError = "--shards " + std::to_string(nShards) +
                 " takes this part's number from JOB_COMPLETION_INDEX (0 to " +
                 std::to_string(nShards - 1) + "), which is " +
                 (pszIndex ? "'" + std::string(pszIndex) + "'" : std::string("not set")) +
                 "; give --shard K/N instead";
      return std::nullopt;
    }
    return SShard{*index, nShards};
  }
  // Being set is enough to choose Slurm, so a malformed ID is reported rather than ignored.
  if (std::getenv("SLURM_ARRAY_TASK_ID")) return SlurmShard(strError);
  // Each pod of an Indexed Job would otherwise convert everything.
  if (std::getenv("JOB_COMPLETION_INDEX")) {
    strError = "JOB_COMPLETION_INDEX is set: give --shards N (the Job's completions)";
    return std::nullopt;
  }
  return SShard{};
}

}  // namespace zdx::cli
