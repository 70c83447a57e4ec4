#include "cli/host_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <stdexcept>

#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_nSignal{0};
// What each caught signal did before, given back at the end.
constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old[std::size(kCaught)];

extern "C" void OnSignal(int nSignal) {
  const int nSaved = errno;
  g_nSignal.store(nSignal);
  std::signal(nSignal, SIG_DFL);
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &c, 1);
  errno = nSaved;
}

}  // namespace

CInterrupts::CInterrupts() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: a signal during a progress write must not lose the line.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kCaught); ++i) sigaction(kCaught[i], &action, &g_old[i]);
}

CInterrupts::~CInterrupts() {
  for (size_t i = 0; i < std::size(kCaught); ++i) sigaction(kCaught[i], &g_old[i], nullptr);
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

int CInterrupts::Fd() const {
  return g_pipe[0];
}

int CInterrupts::Signal() const {
  return g_nSignal.load();
}

std::string SignalName(int nSignal) {
  switch (nSignal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(nSignal);
  }
}

bool PumpUntil(CQuillon& quillon, const CInterrupts& interrupts, const bool& bDone) {
  pollfd fds[2] = {{interrupts.Fd(), POLLIN, 0}, {quillon.NotifyFd(), POLLIN, 0}};
  while (!bDone) {
    // A signal is looked at before the next message, so a cancel lands before the job moves on.
    if (interrupts.Signal() != 0) return false;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (interrupts.Signal() != 0) return false;
    quillon.ProcessMessages();
  }
  return true;
}

void CancelAndWait(CQuillon& quillon) {
  quillon.CancelConversion();
  while (quillon.IsBusy()) quillon.WaitMessages(-1);
}

}  // namespace zdx::cli
