/*
 * A signal travels as one byte through a non-blocking pipe: the handler writes its number, and a
 * socket notifier on the event loop reads it and passes it to the callback. The atomic descriptor
 * chooses between that path and an immediate exit. The constructor sets it last and the destructor
 * clears it first, before the pipe's ends are closed.
 */
#include "app/quit_signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace plix {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The handler may only write to a pipe; the event loop reads the other end.
int signalPipe[2] = {-1, -1};
// The pipe's writing end while a QuitSignals listens, else -1.
std::atomic<int> listening{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void OnQuitSignal(int signal) {
  const int fd = listening.load();
  if (fd < 0) _exit(128 + signal);
  const int saved = errno;
  const char number = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = write(fd, &number, 1);
  errno = saved;
}

}  // namespace

void InstallQuitSignals() {
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

QuitSignals::QuitSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  InstallQuitSignals();
  // If no pipe can be made, listening stays -1 and signals go on ending the process at once.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    // Reads until the pipe is empty; O_NONBLOCK makes that last read fail instead of stalling the
    // event loop.
    char number = 0;
    while (read(signalPipe[0], &number, 1) == 1) onSignal_(number);
  });
  listening = signalPipe[1];
}

QuitSignals::~QuitSignals() {
  if (notifier_ == nullptr) return;
  listening = -1;
  delete notifier_;
  close(signalPipe[0]);
  close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace plix
