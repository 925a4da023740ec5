// The program's own one-line messages, apart from what the libraries print.
#pragma once

#include <cstdio>

#include <opencv2/core/utils/logger.hpp>

namespace plix {

// Where the program's own lines go: standard error, kept aside once
// HideLibraryMessages() has run.
FILE* OwnMessages();

// From now on what the libraries print on standard error (FFmpeg's and
// libpng's warnings, a decoder's complaints about every broken frame, the
// toolkit's notes) goes nowhere, and OpenCV logs nothing; every problem is
// told once, in the program's own words, through OwnMessages(). A sanitizer
// build leaves standard error alone: its reports must never vanish.
void HideLibraryMessages();

// OpenCV silent while it lives: while sources are probed the capture back-ends
// complain about everything they cannot open, and the caller reports the outcome
// once, in its own words.
class QuietLibraryLog {
 public:
  QuietLibraryLog() : saved_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}
  ~QuietLibraryLog() { cv::utils::logging::setLogLevel(saved_); }

 private:
  cv::utils::logging::LogLevel saved_;
};

}  // namespace plix
