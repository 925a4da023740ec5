// The source the mirror shows: chosen and switched while it runs, and a lost
// camera opened again until it delivers once more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "live/frame_loop.hpp"
#include "live/sources.hpp"

namespace plix {

class LiveSource : public FrameSource {
 public:
  enum class State {
    kNone,     // no source chosen
    kFailed,   // the chosen source could not be opened (error())
    kWaiting,  // opened, no frame yet
    kPlaying,  // has delivered frames
    kLost,     // a camera that stopped delivering, being opened again
  };

  using Opener = std::function<std::unique_ptr<FrameSource>(const std::string& name, std::string* error)>;
  using CameraLister = std::function<std::vector<Camera>()>;
  // The format to open a camera with when none is asked for; empty leaves it as it opens.
  using FormatChooser = std::function<CameraFormat(const Camera& camera)>;

  // A camera that delivers nothing for this long is lost; a lost one is tried again this often.
  static constexpr int64_t kRetryMs = 1000;

  // error() when the first camera was asked for and none is listed.
  static constexpr const char* kNoCameraFound = "no camera found";

  // The default opener is OpenSource on the same clock.
  explicit LiveSource(Opener open = nullptr, CameraLister cameras = DefaultCameras,
                      Clock clock = SteadyMilliseconds);

  // Closes the current source, then opens name: as OpenSource takes it, a camera
  // number meaning that /dev/video node, or empty for the first camera listed
  // that opens. A camera is asked for format, or with none for the chooser's.
  // False, with error() set, when it cannot be opened.
  bool Open(const std::string& name, const CameraFormat& format = {});
  // How a camera opened without a format is set; by default DefaultCameraFormat of what it offers.
  void SetFormatChooser(FormatChooser choose) { choose_ = std::move(choose); }
  // Closes the current source; there is none afterwards.
  void Close();

  bool Next(cv::Mat& frame) override;
  bool camera() const override { return source_ && source_->camera(); }
  bool still() const override { return source_ && source_->still(); }
  bool ended() const override { return source_ && source_->ended(); }
  bool SetSoundSink(SoundSink sink) override { return source_ && source_->SetSoundSink(std::move(sink)); }

  std::vector<Camera> Cameras() const { return cameras_(); }
  State state() const { return state_; }
  // The source opened or tried last (a camera's device path); empty for none.
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }
  // What the camera delivers, as it says; empty for any other source.
  const CameraFormat& format() const { return format_; }
  // The line that says the source asked for last was not opened, and why.
  std::string NotOpened() const;

 private:
  static std::vector<Camera> DefaultCameras() { return ListCameras(); }
  // Sets a camera just opened to wanted_; cameras is the listing made while
  // opening it, if one was (else the cameras are listed here).
  void ApplyFormat(std::vector<Camera> cameras);

  Opener open_;
  CameraLister cameras_;
  FormatChooser choose_;
  Clock clock_;
  std::unique_ptr<FrameSource> source_;
  State state_ = State::kNone;
  std::string asked_;  // the name Open was given last
  std::string name_;
  std::string error_;
  CameraFormat wanted_;  // asked of the camera, again after it is lost
  CameraFormat format_;
  int64_t since_ = 0;  // the last frame, opening or attempt to reopen
};

}  // namespace plix
