// A scratch working directory and a recording stand-in for the still-picture command's screen.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "detect/still_picture.hpp"
#include "tests/support/test_support.hpp"

namespace plix::test {

// A fresh folder in the test's scratch space, current while the object lives and
// removed afterwards: the command looks for its cascade in the current directory.
class ScratchWorkingDirectory {
 public:
  ScratchWorkingDirectory() : previous_(std::filesystem::current_path()) {
    static int made = 0;
    path_ = ScratchPath("working-" + std::to_string(++made));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchWorkingDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }

  // Writes a file here (parent folders made as needed); returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

  // Copies a file in under the given name; returns its full path.
  std::string Copy(const std::string& from, const std::string& name) const {
    std::ifstream in(from, std::ios::binary);
    EXPECT_TRUE(in) << from;
    return Write(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Answers the chooser from a script and records what would have been shown.
class FakeStillPictureUi : public StillPictureUi {
 public:
  std::optional<std::string> answer;  // the chosen path; none means cancelled
  int choices = 0;
  std::vector<std::pair<std::string, cv::Mat>> shown;  // window name, picture
  std::vector<std::string> messages;

  bool ChoosePicture(std::string* path) override {
    ++choices;
    if (answer) *path = *answer;
    return answer.has_value();
  }
  void ShowPicture(const std::string& windowName, const cv::Mat& picture) override {
    shown.emplace_back(windowName, picture.clone());
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

}  // namespace plix::test
