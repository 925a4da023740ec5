#include "live/live_source.hpp"

#include <algorithm>

#include "base/one_line.hpp"

namespace plix {

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

LiveSource::LiveSource(Opener open, CameraLister cameras, Clock clock)
    : open_(std::move(open)),
      cameras_(std::move(cameras)),
      choose_([](const Camera& camera) { return DefaultCameraFormat(camera.formats); }),
      clock_(std::move(clock)) {
  if (!open_) {
    open_ = [clock = clock_](const std::string& name, std::string* error) { return OpenSource(name, error, clock); };
  }
}

bool LiveSource::Open(const std::string& name, const CameraFormat& format) {
  // A camera cannot be opened twice: the old source goes first.
  Close();
  asked_ = name;
  since_ = clock_();
  std::vector<Camera> cameras;  // listed for the first camera, and kept for its format
  if (name.empty()) {
    cameras = cameras_();
    error_ = cameras.empty() ? kNoCameraFound : "";
    for (const Camera& camera : cameras) {
      std::string why;
      source_ = open_(camera.path, &why);
      name_ = camera.path;
      if (source_) break;
      if (!error_.empty()) error_ += "; ";
      error_ += camera.path + ": " + why;
    }
  } else {
    name_ = AllDigits(name) ? "/dev/video" + name : name;
    source_ = open_(name_, &error_);
  }
  if (!source_) {
    if (name.empty()) name_.clear();  // no camera: none is the current one
    state_ = State::kFailed;
    return false;
  }
  error_.clear();
  state_ = State::kWaiting;
  wanted_ = format;
  if (source_->camera()) ApplyFormat(std::move(cameras));
  return true;
}

void LiveSource::ApplyFormat(std::vector<Camera> cameras) {
  if (wanted_.empty()) {
    if (cameras.empty()) cameras = cameras_();
    const auto listed = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& c) { return c.path == name_; });
    // A device that is not listed (not a camera after all) is left as it opens.
    if (listed != cameras.end()) wanted_ = choose_(*listed);
  }
  format_ = source_->SetCameraFormat(wanted_);
}

std::string LiveSource::NotOpened() const {
  return "source '" + (asked_.empty() ? "first camera" : EscapeForLine(asked_)) +
         "' not opened: " + EscapeForLine(error_);
}

void LiveSource::Close() {
  source_.reset();
  state_ = State::kNone;
  name_.clear();
  error_.clear();
  wanted_ = format_ = CameraFormat();
}

bool LiveSource::Next(cv::Mat& frame) {
  const int64_t now = clock_();
  if (state_ == State::kLost && !source_) {
    if (now - since_ < kRetryMs) return false;
    since_ = now;
    source_ = open_(name_, &error_);
    if (!source_) return false;
    format_ = source_->SetCameraFormat(wanted_);
  }
  if (!source_) return false;
  if (source_->Next(frame)) {
    if (state_ == State::kLost) error_.clear();
    state_ = State::kPlaying;
    since_ = now;
    return true;
  }
  // A camera that gives nothing for a while, opened again or not, is dropped until the next try.
  if (source_->camera() && now - since_ >= kRetryMs) {
    // Some drivers take a size and rate and then deliver nothing at them
    // (PipeWire's V4L2 layer, to a reader that comes back soon): opened again as it comes.
    if (state_ == State::kWaiting) wanted_ = CameraFormat();
    source_.reset();
    state_ = State::kLost;
    since_ = now;
  }
  return false;
}

}  // namespace plix
