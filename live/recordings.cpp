/*
 * Takes each recording through two stages. The running Recorder accepts frames and sound, then
 * Stop parks it in stopped_, where its worker finishes the file until Collect joins it and reports
 * the result. Starting, adding frames, stopping and collecting share members without a lock, so
 * they belong on one thread; AddSound reaches the recorder through hearing_ under soundMutex_
 * instead.
 */
#include "live/recordings.hpp"

#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "base/one_line.hpp"
#include "base/whole_file.hpp"

namespace plix {

Recordings::Recordings(Clock clock) : clock_(std::move(clock)) {}

Recordings::~Recordings() {
  // Stop moves the running recording into stopped_, so the waiting Collect covers it as well.
  Stop();
  Collect(true);
}

std::string Recordings::Start(const cv::Mat& first, const std::string& folder, const std::string& stem,
                              bool sound, std::string* error) {
  Stop();
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = EscapeForLine(folder + "/" + stem + ".mp4") + ": " + failure.message();
    return "";
  }
  const std::string path = CreateNewFile(folder, stem, ".mp4", error);
  if (path.empty()) return "";
  std::string why;
  std::unique_ptr<FrameWriter> writer = OpenVideoRecording(path, first.size(), sound, &why);
  if (!writer) {
    unlink(path.c_str());  // the empty file that claimed the name
    *error = EscapeForLine(path) + ": " + why;
    return "";
  }
  running_ = std::make_unique<Recorder>(std::move(writer), clock_);
  path_ = path;
  size_ = first.size();
  running_->Add(first);
  if (sound) {
    std::lock_guard<std::mutex> lock(soundMutex_);
    hearing_ = running_.get();
  }
  return path;
}

bool Recordings::Add(const cv::Mat& frame) {
  if (!running_) return true;
  if (frame.size() != size_) return false;
  running_->Add(frame);
  return true;
}

void Recordings::AddSound(SoundChunk chunk) {
  std::lock_guard<std::mutex> lock(soundMutex_);
  if (hearing_ != nullptr) hearing_->AddSound(std::move(chunk));
}

void Recordings::Stop() {
  if (!running_) return;
  {
    // Once this lock is held, no AddSound call is still inside the recorder and later ones find
    // null, so Collect can destroy it without leaving hearing_ dangling.
    std::lock_guard<std::mutex> lock(soundMutex_);
    hearing_ = nullptr;
  }
  running_->RequestStop();
  stopped_.push_back(Stopped{std::move(running_), std::exchange(path_, std::string())});
}

std::chrono::milliseconds Recordings::elapsed() const {
  return running_ ? running_->elapsed() : std::chrono::milliseconds(0);
}

std::vector<Recordings::Ended> Recordings::Collect(bool wait) {
  std::vector<Ended> ended;
  for (auto it = stopped_.begin(); it != stopped_.end();) {
    // Without wait, if only the second of two stopped recordings is done, it alone is returned and
    // the first stays for a later call.
    if (!wait && !it->recorder->done()) {
      ++it;
      continue;
    }
    Ended end{it->path, false, "", 0, 0};
    end.finished = it->recorder->Stop(&end.error);
    end.dropped = it->recorder->dropped();
    end.soundDropped = it->recorder->soundDropped();
    ended.push_back(std::move(end));
    it = stopped_.erase(it);
  }
  return ended;
}

}  // namespace plix
