// Checking written videos: frames that tell themselves apart after lossy
// compression, and a whole file read back.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "media/containers.hpp"
#include "media/video_colour.hpp"

namespace plix::test {

// Colours a conversion is checked in: every matrix that is read, in both ranges
// (primaries and transfer pass through unused).
constexpr VideoColour kConvertedColours[] = {{1, false, 1, 1},  {1, true, 1, 1},   {6, false, 6, 6},
                                             {5, true, 5, 6},   {9, false, 9, 14}, {9, true, 9, 14},
                                             {4, false, 6, 6},  {7, true, 6, 6}};

// Frame i: a flat colour of its own (five in turn) under a grey ramp, so that a
// frame out of order, a lost frame or swapped channels shows in its mean colour.
cv::Mat ColourFrame(int width, int height, int i);

// The two frames' lower halves have the same mean colour, give or take what
// lossy compression changes.
::testing::AssertionResult SameColour(const cv::Mat& expected, const cv::Mat& actual);

struct DecodedVideo {
  std::vector<cv::Mat> frames;  // BGR, in presentation order
  std::vector<double> ms;       // each frame's timestamp in milliseconds
  std::vector<std::vector<unsigned char>> packets;  // of the other streams, as they are, in file order
  std::vector<double> packetMs;
  std::string error;  // empty when the whole file decoded
};

// Writes ColourFrame(width, height, i) for i below count, 100 ms apart, to
// path; with sound, a silent sound track to the last frame beside them.
::testing::AssertionResult WriteClip(const std::string& path, int width, int height, int count, VideoCodec codec,
                                     bool sound = false);

// A file's bytes, and a file made of bytes.
std::string FileBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// The Matroska file's bytes up to the start of its first frame: its headers,
// the first cluster's ID, and nothing after.
std::string MatroskaHeaders(const std::string& path);

// Decodes the main video stream of path through VideoReader and keeps the
// other streams' packets; stops at the first error, keeping what came before.
DecodedVideo DecodeVideo(const std::string& path);

// FFmpeg itself (ffprobe) opens the file at path, finds every stream's
// parameters without a complaint and decodes `frames` frames of its first video stream.
::testing::AssertionResult OpensInFfmpeg(const std::string& path, size_t frames);

// Runs `ffmpeg -nostdin -v error -y` with the arguments (paths in them
// ShellQuoted): a clip made, or a file decoded as ffmpeg itself does.
::testing::AssertionResult Ffmpeg(const std::string& arguments);

// Every frame of path as ffmpeg's own command decodes it to BGR, frames of
// `size`, turned and in the colours the file says, as players show it;
// each frame once, whatever its time; options (filters, -sws_flags) go after the input.
std::vector<cv::Mat> FfmpegFrames(const std::string& path, cv::Size size, const std::string& options = "");

// A copy of an MP4 or MOV file whose video track is turned as a phone turns
// it: the track's display matrix is (a, b, c, d), which takes a stored pixel's
// column and row (p, q) to (a p + c q, b p + d q).
std::string TurnedMp4(const std::string& from, const std::string& to, int a, int b, int c, int d);

// A file's sound as SoundReader decodes it: its first channel, each stretch
// where its time puts it, from the file's time 0.
struct DecodedSound {
  int rate = 0;
  std::vector<float> first;
  std::string error;  // empty when the whole sound decoded
};
DecodedSound DecodeSound(const std::string& path);

// The tone's frequency in Hz, from its rising zero crossings between the times (ms) given.
double ToneFrequency(const DecodedSound& sound, double fromMs, double toMs);

// A tone heard live may drop out for a moment (a producer starved of the
// processor): its frequency over the longest stretch after fromMs where it
// sounds without a break, from the times of its first and last rising zero
// crossings, and that stretch's length in ms.
struct Sounding {
  double hz = 0;
  double ms = 0;
};
Sounding SoundingTone(const DecodedSound& sound, double fromMs);

}  // namespace plix::test
