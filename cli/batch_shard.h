// Which part of a batch this process converts, when a cluster runs it as N parts. A file belongs to
// part FNV-1a(path as given) mod N: a file's part does not depend on the other files, so adding
// files to a list leaves the others where they were, and every file is in exactly one part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zdx::cli {

struct SShard {
  uint32_t nIndex = 0;  // 0 .. nCount - 1
  uint32_t nCount = 1;
};

// 64-bit FNV-1a of the bytes.
uint64_t Fnv1a64(const std::string& strBytes);
bool InShard(const std::string& strPath, const SShard& shard);
// What a file's part is chosen by when its folder must stay in one part: the folder as written
// ("" for a bare name), so that every file of the folder hashes alike.
std::string ShardKeyOfFolder(const std::string& strPath);

// The part to convert: --shard K/N (K counts from 1), else --shards N with the index a Kubernetes
// Indexed Job gives (JOB_COMPLETION_INDEX, from 0), else a Slurm job array's task among its tasks
// (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN of SLURM_ARRAY_TASK_COUNT); none of them: everything.
// strError says what is wrong with a value given, naming the variable and its value: a Slurm task
// whose variables are not numbers, lack the count or the lowest ID, or step over IDs is refused.
std::optional<SShard> ChooseShard(const std::string& strShard, uint32_t nShards,
                                  std::string& strError);

}  // namespace zdx::cli
