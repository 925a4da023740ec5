#include "live/recorder.hpp"

#include <algorithm>

#include "media/video_file.hpp"

namespace plix {

namespace {

class VideoRecording : public FrameWriter {
 public:
  explicit VideoRecording(std::unique_ptr<VideoWriter> video) : video_(std::move(video)) {}
  bool Write(const cv::Mat& frame, int64_t ms, std::string* error) override {
    return video_->Write(frame, ms, error);
  }
  bool Finish(std::string* error) override { return video_->Finish(error); }

 private:
  std::unique_ptr<VideoWriter> video_;
};

}  // namespace

std::unique_ptr<FrameWriter> OpenVideoRecording(const std::string& path, cv::Size size, std::string* error) {
  VideoSettings settings;
  settings.width = size.width;
  settings.height = size.height;
  settings.timeBase = Rational{1, 1000};
  settings.live = true;
  std::unique_ptr<VideoWriter> video = VideoWriter::Open(path, settings, error);
  if (!video) return nullptr;
  return std::make_unique<VideoRecording>(std::move(video));
}

Recorder::Recorder(std::unique_ptr<FrameWriter> writer, Clock clock, size_t queueLimit)
    : writer_(std::move(writer)), clock_(std::move(clock)), queueLimit_(queueLimit), start_(clock_()) {
  worker_ = std::thread(&Recorder::Run, this);
}

Recorder::~Recorder() {
  std::string ignored;
  Stop(&ignored);
}

int64_t Recorder::Now() const { return clock_() - start_; }

int64_t Recorder::NextStamp() {
  lastMs_ = std::max(Now(), lastMs_ + 1);
  return lastMs_;
}

void Recorder::Add(const cv::Mat& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || failed_) return;
  if (queue_.size() >= queueLimit_) {
    ++dropped_;
    return;
  }
  last_ = frame;
  queue_.push_back(Item{frame, NextStamp()});
  wake_.notify_one();
}

void Recorder::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  if (!failed_ && !last_.empty() && Now() > lastMs_) queue_.push_back(Item{last_, NextStamp()});
  wake_.notify_one();
}

bool Recorder::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool Recorder::Stop(std::string* error) {
  RequestStop();
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) *error = failure_;
  return !failed_;
}

void Recorder::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and all written
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (failed_) continue;
    lock.unlock();
    std::string why;
    const bool ok = writer_->Write(item.frame, item.ms, &why);
    item.frame.release();  // the pixels are freed here, not under the lock
    lock.lock();
    if (ok) {
      ++written_;
    } else {
      failed_ = true;
      failure_ = why;
      queue_.clear();
    }
  }
  last_.release();
  if (!failed_) {
    lock.unlock();
    std::string why;
    const bool ok = writer_->Finish(&why);
    lock.lock();
    if (!ok) {
      failed_ = true;
      failure_ = why;
    }
  }
  done_ = true;
}

bool Recorder::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

std::chrono::milliseconds Recorder::elapsed() const { return std::chrono::milliseconds(Now()); }

int64_t Recorder::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

int64_t Recorder::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace plix
