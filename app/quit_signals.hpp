// SIGINT and SIGTERM turned into a call on the event loop, so that the program
// can end as when its window is closed: a recording is finished first.
#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

namespace plix {

class QuitSignals : public QObject {
 public:
  // Installs the handlers; onSignal(signal number) runs on the event loop when one
  // arrives. One instance at a time.
  explicit QuitSignals(std::function<void(int)> onSignal);
  // Restores the default handlers.
  ~QuitSignals() override;

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace plix
