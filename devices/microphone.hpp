// The desktop's default microphone, heard through its sound server (PulseAudio,
// or PipeWire's PulseAudio layer) on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "media/sound.hpp"

namespace plix {

// Stamps stretches of sound by the time they arrived. Each follows the one
// before by its number of samples, from an anchor: the latest time for the
// first sample that lets every stretch's last sample be heard before the
// stretch arrived. So the rhythm in which stretches arrive never shows as gaps.
// The anchor is found over the first kSettleMs (a server may hand what it had
// kept all at once) and moved only when the arrivals leave it by more than
// kDriftMs: back at once, forward once they came that late for kSettleMs of
// sound (sound lost on the way, or the device's clock running apart from ours).
class SoundStamper {
 public:
  static constexpr int64_t kSettleMs = 300;
  static constexpr int64_t kDriftMs = 30;

  // Takes a stretch that arrived at arrivedMs; gives the stretches ready to hand on, stamped.
  std::vector<SoundChunk> Take(SoundChunk chunk, int64_t arrivedMs);

 private:
  int64_t Ms(int64_t frames) const { return (frames * 1000 + rate_ / 2) / rate_; }

  int rate_ = 0;
  bool settled_ = false;
  std::vector<SoundChunk> held_;  // until settled
  int64_t firstArrival_ = 0;
  int64_t anchor_ = 0;
  int64_t counted_ = 0;  // sample frames stamped from the anchor
  bool late_ = false;       // the last stretches came late, from lateStart_ (counted) on
  int64_t lateStart_ = 0;
  int64_t lateAnchor_ = 0;  // the latest anchor those stretches allow
};

class Microphone {
 public:
  // Open waits this long at most for the sound server to answer.
  static constexpr int kOpenWaitMs = 5000;

  // Starts hearing the default microphone: sink gets what it hears in
  // stretches of float samples, each stamped on clock with the time its first
  // sample was heard (by SoundStamper). Null, with a one-line
  // reason, when no sound server answers, there is no microphone, or it
  // cannot be opened.
  static std::unique_ptr<Microphone> Open(SoundSink sink, Clock clock, std::string* error);
  // Stops hearing; sink is not called once this returns.
  ~Microphone();
  Microphone(const Microphone&) = delete;
  Microphone& operator=(const Microphone&) = delete;

  // How the sound server names the microphone.
  const std::string& name() const { return name_; }
  // True once the microphone stopped giving sound; reason() says why.
  bool failed() const;
  std::string reason() const;

 private:
  struct Shared;
  Microphone(std::shared_ptr<Shared> shared, std::thread thread);
  // The thread: opens the microphone, then hands on what it hears until told to stop.
  static void Hear(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;  // with the hearing thread, which may outlive this
  std::thread thread_;
  std::string name_;
};

}  // namespace plix
