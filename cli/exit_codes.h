// Exit statuses of the zendrafix command.
#pragma once

namespace zdx::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a start failed, or the job ended in failure
inline constexpr int kExitUsage = 2;    // the command line could not be understood
// Interrupted by a signal: 128 + the signal's number (130 for Ctrl-C), as shells report it.
inline constexpr int kExitSignalBase = 128;

// What each status means, for the man page.
struct SExitStatus {
  int nStatus;  // kExitSignalBase stands for 128 + N
  const char* pszMeaning;
};
inline constexpr SExitStatus kExitStatuses[] = {
    {kExitOk,
     "Success: every file was converted, played or described (a damaged input converted "
     "with a warning counts, unless --strict)."},
    {kExitFailure,
     "A file could not be read, converted or written, or a damaged input was refused "
     "with --strict; a batch counts the files that failed in its summary."},
    {kExitUsage, "The command line could not be understood."},
    {kExitSignalBase, "Stopped by signal N (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP)."},
};

}  // namespace zdx::cli
