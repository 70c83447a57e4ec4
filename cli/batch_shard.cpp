#include "cli/batch_shard.h"

#include <cstdlib>

namespace zdx::cli {
namespace {

// A whole decimal number within 0 .. 2^31 - 1, nothing else.
std::optional<uint32_t> Number(const std::string& str) {
  if (str.empty() || str.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (const char c : str) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0x7FFFFFFF) return std::nullopt;
  return static_cast<uint32_t>(n);
}

std::optional<uint32_t> Env(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  if (!pszValue) return std::nullopt;
  return Number(pszValue);
}

}  // namespace

uint64_t Fnv1a64(const std::string& strBytes) {
  uint64_t nHash = 0xcbf29ce484222325ULL;
  for (const char c : strBytes) {
    nHash ^= static_cast<unsigned char>(c);
    nHash *= 0x100000001b3ULL;
  }
  return nHash;
}

bool InShard(const std::string& strPath, const SShard& shard) {
  return Fnv1a64(strPath) % shard.nCount == shard.nIndex;
}

std::optional<SShard> ChooseShard(const std::string& strShard, uint32_t nShards,
                                  std::string& strError) {
  strError.clear();
  if (!strShard.empty()) {
    const size_t nSlash = strShard.find('/');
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
  const auto id = Env("SLURM_ARRAY_TASK_ID");
  const auto count = Env("SLURM_ARRAY_TASK_COUNT");
  if (id && count && *count > 0) {
    // Arrays may start anywhere (--array=1-8); the lowest task is the first part.
    const uint32_t nMin = Env("SLURM_ARRAY_TASK_MIN").value_or(0);
    if (*id < nMin || *id - nMin >= *count || Env("SLURM_ARRAY_TASK_STEP").value_or(1) != 1) {
      strError = "SLURM_ARRAY_TASK_ID " + std::to_string(*id) + " is outside the array of " +
                 std::to_string(*count) + " tasks from " + std::to_string(nMin) +
                 "; an array with steps (--array=0-9:2) needs --shard K/N";
      return std::nullopt;
    }
    return SShard{*id - nMin, *count};
  }
  // Each pod of an Indexed Job would otherwise convert everything.
  if (std::getenv("JOB_COMPLETION_INDEX")) {
    strError = "JOB_COMPLETION_INDEX is set: give --shards N (the Job's completions)";
    return std::nullopt;
  }
  return SShard{};
}

}  // namespace zdx::cli
