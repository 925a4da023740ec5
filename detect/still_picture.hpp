// The still-picture command: choose a picture, circle its faces, show it in an image window.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detect/cascade_paths.hpp"

namespace plix {

// Name of the image window that shows the marked still picture (UTF-8).
extern const char* const kStillWindowName;

// Told when the command cannot load its cascade (UTF-8); the paths tried follow it.
extern const char* const kCascadeNotLoadedMessage;

// Told when the chosen file cannot be read as a picture; its name and the reason follow.
extern const char* const kPictureNotReadMessage;

// The screen pieces the command talks to: a file chooser, the image window and a message box.
class StillPictureUi {
 public:
  virtual ~StillPictureUi() = default;
  // Asks for a picture file; false when the user cancels. The path comes in the
  // file system's own encoding, ready for the picture loader.
  virtual bool ChoosePicture(std::string* path) = 0;
  // Shows the picture in the named image window, creating the window if there is none yet.
  virtual void ShowPicture(const std::string& windowName, const cv::Mat& picture) = 0;
  // Shows a message with an OK button and returns once it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // Closes the image window if it is open; the mirror calls it when it closes.
  virtual void CloseWindow() {}
};

// What the command makes of a chosen file: the picture with its faces circled,
// or, when there is none, the message that tells why.
struct MarkedStill {
  cv::Mat picture;
  std::string message;
};

// The command's work between the choice and the showing: the picture at path,
// its faces circled by a cascade of the command's own (the first of
// cascadePaths that loads). It touches no screen, so it may run on any thread.
MarkedStill MarkStillPicture(const std::string& path, const std::vector<std::string>& cascadePaths);

// The end of the command: the picture goes to the image window, or the message
// to the message box.
void ShowMarkedStill(StillPictureUi& ui, const MarkedStill& marked);

}  // namespace plix
