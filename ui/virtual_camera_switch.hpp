// The "Virtual camera" entry of the mirror's menu: while it is checked, every
// presented frame is published as a camera before it goes on to the window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "live/frame_loop.hpp"
#include "live/virtual_camera.hpp"

class QAction;
class QTimer;

namespace plix {

class VirtualCameraSwitch : public QObject, public ViewSurface {
  Q_OBJECT

 public:
  // next gets every frame afterwards and note shows a failure over the picture;
  // next must outlive the switch.
  VirtualCameraSwitch(QObject* parent, ViewSurface& next, std::function<void(const QString&)> note);
  // Turns the camera off.
  ~VirtualCameraSwitch() override;

  void Present(const cv::Mat& frame) override;
  // The camera keeps its pace by itself: only the next surface is told.
  void Hold() override { next_.Hold(); }
  void Withdraw() override { next_.Withdraw(); }

  // The camera the entry turns on, as --virtual-camera names it: empty for a
  // PipeWire node, "loopback" for the first v4l2loopback device, or a device path.
  void SetDevice(const std::string& device) { device_ = device; }

  // The checkable entry "Virtual camera".
  QAction* action() const { return action_; }
  bool on() const { return camera_ != nullptr; }
  // The device the camera writes to while it is on; empty for a PipeWire node
  // or when off. Such a device may pass for a camera, but is not one to show.
  std::string outputDevice() const { return camera_ ? output_ : std::string(); }

 private:
  void SetOn(bool on);
  // Ends the camera, waiting for its worker; false when it failed, which is told
  // in one line, over the picture and on standard error.
  bool EndCamera();
  // Asks the camera whether it failed, and turns the entry off when it has.
  void Watch();

  ViewSurface& next_;
  std::function<void(const QString&)> note_;
  QAction* action_;
  QTimer* watch_;
  std::string device_;
  std::string output_;  // device_ with the first loopback device found named
  // Stays through a change of source, with the old source's last picture until
  // the next source's first frame: its readers keep it, whatever that frame's size.
  std::unique_ptr<VirtualCamera> camera_;
};

}  // namespace plix
