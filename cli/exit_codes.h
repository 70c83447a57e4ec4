// Exit statuses of the zendrafix command.
#pragma once

namespace zdx::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a start failed, or the job ended in failure
inline constexpr int kExitUsage = 2;    // the command line could not be understood
// Interrupted by a signal: 128 + the signal's number (130 for Ctrl-C), as shells report it.
inline constexpr int kExitSignalBase = 128;

}  // namespace zdx::cli
