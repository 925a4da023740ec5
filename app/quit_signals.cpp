/*
 * Carries a signal from its handler to the event loop through a pipe: the handler writes the
 * signal's number as one byte, and a notifier at the other end reads it and runs the callback. The
 * descriptor in listening, shared by handler and object, decides between that and ending the
 * process at once.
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

// The writing end of a QuitSignals' pipe while it listens, else -1.
std::atomic<int> listening{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void OnQuitSignal(int signal) {
  const int fd = listening.load();
  if (fd < 0) _exit(128 + signal);
  // write may change errno, which the interrupted code may be about to read.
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
  if (!OpenPipe(&readEnd_, &writeEnd_, O_CLOEXEC | O_NONBLOCK)) return;
  notifier_ = new QSocketNotifier(readEnd_.get(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char number = 0;
    while (read(readEnd_.get(), &number, 1) == 1) onSignal_(number);
  });
  // Set last, when the notifier is already connected, so the handler writes only to a pipe that is
  // watched.
  listening = writeEnd_.get();
}

QuitSignals::~QuitSignals() {
  if (notifier_ == nullptr) return;
  listening = -1;
  delete notifier_;  // before the pipe it watches is closed
}

}  // namespace plix
