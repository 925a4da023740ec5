// Snapshots of what the mirror shows: PNG files under free names, never half written.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace plix {

// Writes frame as PNG to folder/stem.png, or stem-2.png, … when a name is
// taken; the folder is made when missing. The picture is written and flushed
// to a file without a name first and only then linked under its name, never
// over another file: a crash or a full disk leaves no empty or partial picture
// under a snapshot's name. Returns the path; empty, with the reason naming the
// file, when it cannot.
std::string SaveSnapshot(const cv::Mat& frame, const std::string& folder, const std::string& stem,
                         std::string* error);

}  // namespace plix
