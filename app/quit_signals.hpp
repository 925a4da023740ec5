// SIGINT and SIGTERM turned into a call on the event loop, so that the program
// can end as when its window is closed: a recording is finished first.
#pragma once

#include <functional>

#include <QObject>

#include "base/unique_fd.hpp"

class QSocketNotifier;

namespace plix {

// Installs the handlers, first thing at start-up. Until a QuitSignals listens,
// and again after it, a signal ends the process at once with status 128 + its
// number (130, 143): there is nothing to finish then.
void InstallQuitSignals();

class QuitSignals : public QObject {
 public:
  // Listens for the signals, installing the handlers if that is not done yet;
  // onSignal(signal number) runs on the event loop when one arrives. One
  // instance at a time.
  explicit QuitSignals(std::function<void(int)> onSignal);
  ~QuitSignals() override;

 private:
  std::function<void(int)> onSignal_;
  // The handler may only write to a pipe; the event loop reads the other end.
  UniqueFd readEnd_, writeEnd_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace plix
