// The mirror's recordings from the claimed file to the completed one: at most
// one records at a time; stopped ones are completed on their own threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "live/recorder.hpp"
#include "media/sound.hpp"

namespace plix {

class Recordings {
 public:
  // How a stopped recording ended.
  struct Ended {
    std::string path;
    bool finished;      // else error tells why
    std::string error;
    int64_t dropped;    // frames left out because the encoder could not keep up
    int64_t soundDropped;  // stretches of sound left out, for the same reason
  };

  // clock stamps the recorded frames.
  explicit Recordings(Clock clock);
  // Stops every recording and waits until each file is completed.
  ~Recordings();
  Recordings(const Recordings&) = delete;
  Recordings& operator=(const Recordings&) = delete;

  // For recordings started from now on.
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  const Clock& clock() const { return clock_; }

  // Starts recording into a new file folder/stem.mp4 (stem-2.mp4, … when
  // taken; the folder made when missing) with first as its first frame; the
  // recording keeps first's size; with sound, the file has a sound track fed
  // by AddSound. Returns the path; empty, with the reason naming the file,
  // when it cannot start.
  std::string Start(const cv::Mat& first, const std::string& folder, const std::string& stem, bool sound,
                    std::string* error);
  // Hands a frame to the running recording, if any. False when its size is
  // not the recording's: the frame is not taken, and the caller should stop.
  bool Add(const cv::Mat& frame);
  // Hands sound to the running recording, if it has a sound track; from any
  // thread, also while this one starts or stops a recording. Never waits for the file.
  void AddSound(SoundChunk chunk);
  // Ends the running recording without waiting; its file is completed on its thread.
  void Stop();

  bool recording() const { return running_ != nullptr; }
  // True while a stopped recording has not been collected.
  bool finishing() const { return !stopped_.empty(); }
  // True once the running recording could not write.
  bool failed() const { return running_ && running_->failed(); }
  std::chrono::milliseconds elapsed() const;
  // Frames of the running recording handed to its file so far.
  int64_t written() const { return running_ ? running_->written() : 0; }

  // The stopped recordings that are through; with wait, every stopped one,
  // waiting for each to be completed.
  std::vector<Ended> Collect(bool wait);

 private:
  struct Stopped {
    std::unique_ptr<Recorder> recorder;
    std::string path;
  };

  Clock clock_;
  std::unique_ptr<Recorder> running_;
  // The running recording when it takes sound; guarded, as sound comes from other threads.
  std::mutex soundMutex_;
  Recorder* hearing_ = nullptr;
  std::string path_;
  cv::Size size_;
  std::vector<Stopped> stopped_;
};

}  // namespace plix
