#include "ui/virtual_camera_switch.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include <QAction>
#include <QTimer>

#include "base/one_line.hpp"
#include "live/sources.hpp"
#include "live/virtual_camera.hpp"
#include "media/library_messages.hpp"

namespace plix {

namespace {

// How often the camera's worker is asked whether it failed.
constexpr int kWatchMs = 200;

}  // namespace

VirtualCameraSwitch::VirtualCameraSwitch(QObject* parent, ViewSurface& next, std::function<void(const QString&)> note)
    : QObject(parent),
      next_(next),
      note_(std::move(note)),
      action_(new QAction(tr("Virtual camera"), this)),
      watch_(new QTimer(this)) {
  action_->setCheckable(true);
  action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
  connect(action_, &QAction::toggled, this, &VirtualCameraSwitch::SetOn);
  watch_->setInterval(kWatchMs);
  connect(watch_, &QTimer::timeout, this, &VirtualCameraSwitch::Watch);
}

VirtualCameraSwitch::~VirtualCameraSwitch() { EndCamera(); }

void VirtualCameraSwitch::Present(const cv::Mat& frame) {
  // The frame is the surface's alone from now on: the camera keeps it without a copy.
  if (camera_ && !frame.empty()) camera_->Add(frame);
  next_.Present(frame);
}

void VirtualCameraSwitch::SetOn(bool on) {
  if (!on) {
    EndCamera();
  } else if (!camera_) {
    // Named now: once written to, a loopback device may list as a camera, not an output.
    output_ = device_;
    if (device_ == kFirstLoopbackDevice) {
      const std::vector<Camera> outputs = ListVideoOutputs();
      if (!outputs.empty()) output_ = outputs.front().path;
    }
    camera_ = StartVirtualCamera(VirtualCameraOpener(output_));
    watch_->start();
  }
}

bool VirtualCameraSwitch::EndCamera() {
  if (!camera_) return true;
  watch_->stop();
  std::string why;
  if (std::exchange(camera_, nullptr)->Stop(&why)) return true;
  const std::string reason = FirstLine(why);
  // Said even when standard error is kept from the libraries.
  std::fprintf(OwnMessages(), "plix-mirror: virtual camera off: %s\n", reason.c_str());
  note_(tr("Virtual camera off: %1").arg(QString::fromStdString(reason)));
  return false;
}

void VirtualCameraSwitch::Watch() {
  if (camera_ && camera_->failed()) action_->setChecked(false);
}

}  // namespace plix
