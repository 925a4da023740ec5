/*
 * Encodes a frame to PNG in memory, makes the folder, then leaves naming and writing the file to
 * WriteNewFile.
 */
#include "live/snapshot.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "base/one_line.hpp"
#include "base/whole_file.hpp"

namespace plix {

std::string SaveSnapshot(const cv::Mat& frame, const std::string& folder, const std::string& stem,
                         std::string* error) {
  const std::string named = EscapeForLine(folder + "/" + stem + ".png") + ": ";
  std::vector<uchar> png;
  // Encoding comes before any disk work, so a failure reported here leaves no new folder or file
  // behind.
  if (!cv::imencode(".png", frame, png)) {
    *error = named + "the picture could not be encoded";
    return "";
  }
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = named + failure.message();
    return "";
  }
  return WriteNewFile(folder, stem, ".png", png, error);
}

}  // namespace plix
