/*
 * Makes short clips and tone measurements with which tests compare what went into a media file
 * with what comes out. WriteClip feeds numbered ColourFrames to VideoWriter, and SameColour
 * recognises them after lossy coding. DecodeVideo and DecodeSound go through the program's own
 * readers, while OpensInFfmpeg and FfmpegFrames ask the ffmpeg tools for a second opinion.
 * DecodeSound lays the first channel on a timeline that starts at 0, and ToneFrequency and
 * SoundingTone rely on that when they turn milliseconds into sample positions.
 */
#include "tests/support/video_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "media/containers.hpp"
#include "media/sound_reader.hpp"
#include "media/stream_copy.hpp"
#include "media/video_reader.hpp"
#include "media/video_writer.hpp"
#include "tests/support/test_support.hpp"

namespace plix::test {

namespace {

cv::Scalar LowerHalfMean(const cv::Mat& frame) {
  // Takes the middle row too when the height is odd: of 5 rows it averages rows 2 to 4. The
  // gradient ColourFrame draws ends at a quarter of the height, so it stays out of the mean in
  // frames of two rows or more.
  return cv::mean(frame(cv::Rect(0, frame.rows / 2, frame.cols, frame.rows - frame.rows / 2)));
}

}  // namespace

cv::Mat ColourFrame(int width, int height, int i) {
  static const cv::Scalar kColours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}};
  // Colours repeat after five frames: 0 and 5 look alike, so a slip by a multiple of five doesn't
  // show in the colour.
  cv::Mat frame(height, width, CV_8UC3, kColours[i % 5]);
  for (int x = 0; x < width; ++x) {
    // Grey rises from left to right: at width 320, x = 160 gives 127.
    cv::line(frame, cv::Point(x, 0), cv::Point(x, height / 4), cv::Scalar::all(x * 255 / width));
  }
  return frame;
}

::testing::AssertionResult SameColour(const cv::Mat& expected, const cv::Mat& actual) {
  const cv::Scalar want = LowerHalfMean(expected), got = LowerHalfMean(actual);
  for (int c = 0; c < 3; ++c) {
    // Any two of ColourFrame's colours differ by 160 in at least one channel, so a tolerance of 8
    // absorbs coding loss without confusing them.
    if (std::abs(want[c] - got[c]) > 8) return ::testing::AssertionFailure() << "expected " << want << ", got " << got;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WriteClip(const std::string& path, int width, int height, int count, VideoCodec codec,
                                     bool sound) {
  VideoSettings settings;
  settings.width = width;
  settings.height = height;
  settings.codec = codec;
  settings.sound = sound;
  std::string error;
  const auto writer = VideoWriter::Open(path, settings, &error);
  bool ok = writer != nullptr;
  // Frames 0, 1, 2 are written at times 0, 100, 200. The first failure ends the loop with its
  // message in error.
  for (int i = 0; ok && i < count; ++i) ok = writer->Write(ColourFrame(width, height, i), i * 100, &error);
  // Finish runs only after every write succeeded; if it fails itself, the failure below reports
  // its error.
  if (ok && writer->Finish(&error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << ": " << error;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // A file that can't be opened yields an empty string, not an exception.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
  // the file closed before a caller reads it. Earlier content is replaced.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MatroskaHeaders(const std::string& path) {
  const std::string bytes = FileBytes(path);
  const size_t cluster = bytes.find("\x1F\x43\xB6\x75");
  // Keeps the four bytes of the marker itself; a file without one comes back whole.
  return cluster == std::string::npos ? bytes : bytes.substr(0, cluster + 4);
}

DecodedVideo DecodeVideo(const std::string& path) {
  DecodedVideo video;
  const auto reader = VideoReader::Open(path, &video.error);
  if (!reader) return video;
  // Seconds per tick: with a time base of 1/1000, pts 100 becomes 100 ms.
  const double unit = static_cast<double>(reader->timeBase().num) / reader->timeBase().den;
  cv::Mat frame;
  int64_t pts = 0;
  StreamPacket packet;
  for (;;) {
    switch (reader->Next(frame, &pts, &packet, &video.error)) {
      case VideoReader::Got::kFrame:
        // The same Mat is passed to the reader again, so without the clone the stored frames could
        // share one buffer.
        video.frames.push_back(frame.clone());
        video.ms.push_back(1000.0 * pts * unit);
        break;
      case VideoReader::Got::kPacket:
        // Copies the bytes out, because packet is reused by the next call.
        video.packets.emplace_back(packet.data(), packet.data() + packet.size());
        video.packetMs.push_back(1000.0 * packet.seconds());
        break;
      case VideoReader::Got::kEnd:
      case VideoReader::Got::kError:
        // Both endings return what was gathered so far; a failure is told apart by video.error.
        return video;
    }
  }
}

::testing::AssertionResult OpensInFfmpeg(const std::string& path, size_t frames) {
  // popen delivers only standard output, so the complaints go to a file beside the clip, read and
  // removed below.
  const std::string errors = path + ".ffprobe-errors";
  const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                              "-of csv=p=0 " + ShellQuoted(path) + " 2>" + ShellQuoted(errors);
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return ::testing::AssertionFailure() << "cannot run ffprobe";
  std::string counted;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) counted.append(buffer, n);
  const int status = pclose(out);
  const std::string complaints = FileBytes(errors);
  std::remove(errors.c_str());
  // Any complaint fails the check, even when ffprobe exits with 0.
  if (status != 0 || !complaints.empty()) {
    return ::testing::AssertionFailure() << "ffprobe " << path << " (status " << status << "): " << complaints;
  }
  // ffprobe ends the count with a newline, so 12 frames must read as 12 and a line break, with
  // nothing else.
  if (counted != std::to_string(frames) + "\n") {
    return ::testing::AssertionFailure() << "ffprobe counts " << counted << " frames in " << path << ", not " << frames;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Ffmpeg(const std::string& arguments) {
  // -nostdin keeps ffmpeg off the test's input and -y overwrites without asking. The shell parses
  // arguments as they stand, so callers quote their paths, as FfmpegFrames does.
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments;
  if (std::system(command.c_str()) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << command;
}

std::vector<cv::Mat> FfmpegFrames(const std::string& path, cv::Size size, const std::string& options) {
  const std::string raw = path + ".bgr";
  std::vector<cv::Mat> frames;
  // Passthrough keeps ffmpeg from duplicating or dropping frames to even out the rate. The
  // caller's options follow the input, so they apply to the output.
  EXPECT_TRUE(Ffmpeg("-i " + ShellQuoted(path) + " " + options + " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                     ShellQuoted(raw)));
  const std::string bytes = FileBytes(raw);
  // Raw BGR has three bytes per pixel and no padding: 64 x 48 is 9216 bytes a frame.
  const size_t frameBytes = static_cast<size_t>(size.area()) * 3;
  EXPECT_EQ(0u, bytes.size() % frameBytes) << path << ": not frames of " << size;
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    // The Mat merely points into bytes, which goes away on return, so each frame is cloned.
    frames.push_back(cv::Mat(size, CV_8UC3, const_cast<char*>(bytes.data() + at)).clone());
  }
  return frames;
}

std::string TurnedMp4(const std::string& from, const std::string& to, int a, int b, int c, int d) {
  // A matrix of 16.16 fixed-point numbers, the last column's in 2.30, big-endian.
  const auto matrix = [](int32_t a, int32_t b, int32_t c, int32_t d, uint32_t w) {
    // Shifting by 16 puts a whole number into 16.16 form: 1 becomes 0x00010000 and -1 becomes
    // 0xFFFF0000. The cast comes first so that the shift works on unsigned values.
    const uint32_t values[9] = {uint32_t(a) << 16, uint32_t(b) << 16, 0, uint32_t(c) << 16, uint32_t(d) << 16, 0,
                                0, 0, w};
    std::string bytes;
    for (uint32_t v : values) {
      // High byte first: 0x00010000 is written as 00 01 00 00.
      for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
    }
    return bytes;
  };
  std::string bytes = FileBytes(from);
  // 0x40000000 is 1.0 in 2.30 form. The search needs a source file whose track is not turned yet.
  const std::string identity = matrix(1, 0, 0, 1, 0x40000000);
  // The track's matrix comes after the movie's, which stays as it is.
  const size_t at = bytes.rfind(identity);
  EXPECT_NE(std::string::npos, at) << from << ": no track matrix";
  // Both matrices are 36 bytes long, so nothing after them moves and the file's offsets stay
  // valid.
  if (at != std::string::npos) bytes.replace(at, identity.size(), matrix(a, b, c, d, 0x40000000));
  WriteBytes(to, bytes);
  return to;
}

DecodedSound DecodeSound(const std::string& path) {
  DecodedSound sound;
  const auto reader = SoundReader::Open(path, &sound.error);
  if (!reader) return sound;
  SoundChunk chunk;
  bool placed = false;
  while (reader->Next(&chunk, &sound.error)) {
    sound.rate = chunk.rate;
    // The first stretch goes where its time says, the others straight after
    // it; what comes before the time 0 (an encoder's priming) is left out.
    int64_t at = placed ? 0 : chunk.ms * chunk.rate / 1000;
    // A first chunk at 20 ms and 48000 Hz starts at 960, so 960 zeros go before it and positions
    // keep matching times.
    if (!placed && at > 0) sound.first.resize(static_cast<size_t>(at));
    placed = true;
    // Samples are interleaved, so stepping by the channel count picks the first channel. A start
    // at -20 ms and 48000 Hz skips 960 samples of each channel.
    for (int64_t i = std::max<int64_t>(0, -at) * chunk.channels; i < static_cast<int64_t>(chunk.samples.size());
         i += chunk.channels) {
      sound.first.push_back(chunk.samples[static_cast<size_t>(i)]);
    }
  }
  return sound;
}

double ToneFrequency(const DecodedSound& sound, double fromMs, double toMs) {
  const size_t from = static_cast<size_t>(fromMs * sound.rate / 1000);
  const size_t to = std::min(sound.first.size(), static_cast<size_t>(toMs * sound.rate / 1000));
  int rising = 0;
  // Counts the upward crossings of zero, one per period. It starts at from + 1 because each sample
  // is compared with the one before.
  for (size_t i = from + 1; i < to; ++i) rising += sound.first[i - 1] < 0 && sound.first[i] >= 0;
  // Over 100 ms one crossing is worth 10 Hz, so longer ranges measure more finely. A range beyond
  // the end of the sound gives 0.
  return to > from ? rising * static_cast<double>(sound.rate) / static_cast<double>(to - from) : 0;
}

Sounding SoundingTone(const DecodedSound& sound, double fromMs) {
  // In windows of 1 ms: a window whose samples all stay near zero is a break.
  const size_t window = static_cast<size_t>(sound.rate / 1000);
  size_t best = 0, bestLength = 0, start = 0;
  bool sounding = false;
  for (size_t at = static_cast<size_t>(fromMs * sound.rate / 1000); at + window <= sound.first.size(); at += window) {
    float loudest = 0;
    for (size_t i = at; i < at + window; ++i) loudest = std::max(loudest, std::abs(sound.first[i]));
    if (loudest < 0.05f) {
      sounding = false;
      continue;
    }
    // start stays at the first loud window until a quiet one ends the stretch.
    if (!sounding) start = at;
    sounding = true;
    // Strictly greater, so the earlier of two equally long stretches wins.
    if (at + window - start > bestLength) {
      best = start;
      bestLength = at + window - start;
    }
  }
  Sounding tone;
  // Its edges left out, where a codec smears the break.
  if (bestLength < 4 * window) return tone;
  double first = -1, last = -1;
  int rising = 0;
  // Skips two windows at each end, which the minimum of four windows above makes possible.
  for (size_t i = best + 2 * window; i < best + bestLength - 2 * window; ++i) {
    const float before = sound.first[i - 1], now = sound.first[i];
    if (before < 0 && now >= 0) {
      // Places the crossing between the two samples by a straight line: from -0.1 to 0.3 it lies
      // 0.25 of a sample after i - 1.
      last = static_cast<double>(i - 1) + before / (before - now);
      if (first < 0) first = last;
      ++rising;
    }
  }
  // The length counts the whole stretch, including the edges left out of the pitch.
  tone.ms = bestLength * 1000.0 / sound.rate;
  // n crossings span n - 1 periods: 5 crossings over 400 samples at 48000 Hz give 4 * 48000 / 400
  // = 480 Hz. With fewer than two there is no period to measure, and hz keeps its initial value.
  if (rising >= 2) tone.hz = (rising - 1) * static_cast<double>(sound.rate) / (last - first);
  return tone;
}

}  // namespace plix::test
