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
    : writer_(std::move(writer)), clock_(std::move(clock)), start_(clock_()), queue_(queueLimit, kQueueBytes) {
  worker_ = std::thread(&Recorder::Run, this);
}

Recorder::~Recorder() {
  std::string ignored;
  Stop(&ignored);
}

int64_t Recorder::Now() const { return clock_() - start_; }

int64_t Recorder::NextStamp() const { return std::max(Now(), lastMs_ + 1); }

void Recorder::Add(const cv::Mat& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || failed_) return;
  const int64_t ms = NextStamp();
  if (!queue_.TryPush(Item{frame, ms}, frame.total() * frame.elemSize())) {
    ++dropped_;
    return;
  }
  last_ = frame;
  lastMs_ = ms;
}

void Recorder::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    if (!failed_ && !last_.empty() && Now() > lastMs_) final_ = Item{last_, NextStamp()};
    last_.release();
  }
  queue_.Close();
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

bool Recorder::WriteFrame(Item& item) {
  std::string why;
  const bool ok = writer_->Write(item.frame, item.ms, &why);
  item.frame.release();  // the pixels are freed here, not under the lock
  std::lock_guard<std::mutex> lock(mutex_);
  if (ok) {
    ++written_;
  } else {
    failed_ = true;
    failure_ = why;
  }
  return ok;
}

void Recorder::Run() {
  Item item;
  bool ok = true;
  while (ok && queue_.Pop(item)) ok = WriteFrame(item);
  // After a failure no frame is taken any more, and those still queued are let go.
  queue_.Close();
  while (queue_.Pop(item)) item.frame.release();
  {
    // Unless a write failed, the queue ended because RequestStop closed it, after setting the final frame.
    std::lock_guard<std::mutex> lock(mutex_);
    item = std::move(final_);
  }
  if (ok && !item.frame.empty()) ok = WriteFrame(item);
  std::string why;
  ok = ok && writer_->Finish(&why);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ok && !failed_) {
    failed_ = true;
    failure_ = why;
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
