/*
 * Makes coloured test frames, compares frames by colour, and decodes a whole video file into BGR
 * frames with FFmpeg. ColourFrame keeps its grey ramp near the top, and SameColour averages only
 * the lower half, so the ramp does not sway the comparison. DecodeVideo reports failure through
 * the error text of its result, and frames decoded before the failure stay in it.
 */
#include "tests/video_support.hpp"

#include <cstdlib>
#include <memory>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace plix::test {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy, which unique_ptr no longer needs.
struct CloseInput {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FreeDecoder {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FreeFrame {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

cv::Scalar LowerHalfMean(const cv::Mat& frame) {
  // The height is a subtraction so that odd sizes fit: 121 rows give a start of 60 and 61 rows.
  return cv::mean(frame(cv::Rect(0, frame.rows / 2, frame.cols, frame.rows - frame.rows / 2)));
}

}  // namespace

cv::Mat ColourFrame(int width, int height, int i) {
  static const cv::Scalar kColours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}};
  // The colours repeat after five frames, so 0 and 5 look alike; i must not be negative.
  cv::Mat frame(height, width, CV_8UC3, kColours[i % 5]);
  for (int x = 0; x < width; ++x) {
    cv::line(frame, cv::Point(x, 0), cv::Point(x, height / 4), cv::Scalar::all(x * 255 / width));
  }
  return frame;
}

::testing::AssertionResult SameColour(const cv::Mat& expected, const cv::Mat& actual) {
  const cv::Scalar want = LowerHalfMean(expected), got = LowerHalfMean(actual);
  for (int c = 0; c < 3; ++c) {
    // Channel means may differ by up to 8 either way.
    if (std::abs(want[c] - got[c]) > 8) return ::testing::AssertionFailure() << "expected " << want << ", got " << got;
  }
  return ::testing::AssertionSuccess();
}

DecodedVideo DecodeVideo(const std::string& path) {
  DecodedVideo video;
  AVFormatContext* opened = nullptr;
  int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    video.error = AvError(result);
    return video;
  }
  std::unique_ptr<AVFormatContext, CloseInput> input(opened);
  result = avformat_find_stream_info(opened, nullptr);
  const AVCodec* codec = nullptr;
  // On success result is the chosen stream's index, used below; a negative value is an error from
  // either call.
  if (result >= 0) result = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (result < 0) {
    video.error = AvError(result);
    return video;
  }
  const AVStream* stream = opened->streams[result];
  std::unique_ptr<AVCodecContext, FreeDecoder> decoder(avcodec_alloc_context3(codec));
  result = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (result >= 0) result = avcodec_open2(decoder.get(), codec, nullptr);
  if (result < 0) {
    video.error = AvError(result);
    return video;
  }
  std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
  // Takes every frame the decoder has ready; false on an error.
  auto receive = [&]() {
    for (;;) {
      const int got = avcodec_receive_frame(decoder.get(), frame.get());
      // EAGAIN means the decoder wants another packet, EOF that it is fully drained; neither is a
      // failure.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) {
        video.error = AvError(got);
        return false;
      }
      // A new matrix for each frame: push_back shares the pixels, so a reused one would overwrite
      // the frames already stored.
      cv::Mat bgr(frame->height, frame->width, CV_8UC3);
      SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                          nullptr, nullptr, nullptr);
      uint8_t* target[1] = {bgr.data};
      const int stride[1] = {static_cast<int>(bgr.step)};
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, stride);
      sws_freeContext(scaler);
      video.frames.push_back(bgr);
      // Timestamps count in the stream's time base: 512 at 1/12800 second is 40 ms.
      video.ms.push_back(1000.0 * frame->best_effort_timestamp * av_q2d(stream->time_base));
    }
  };
  while ((result = av_read_frame(opened, packet.get())) >= 0) {
    if (packet->stream_index == stream->index) {
      result = avcodec_send_packet(decoder.get(), packet.get());
      if (result < 0) video.error = AvError(result);
    }
    // Released before the error check, so the packet is empty again on both paths.
    av_packet_unref(packet.get());
    if (!video.error.empty() || !receive()) return video;
  }
  if (result != AVERROR_EOF) video.error = AvError(result);
  // A null packet starts draining: frames the decoder held back come out in the last receive.
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  return video;
}

}  // namespace plix::test
