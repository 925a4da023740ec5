// plix-test-camera-producer: the camera "plix test camera" of scripts/test-camera
// when it offers several sizes. Each size is offered as a format of its own and
// the reader picks one, as with a USB camera; every frame is the picture (or a
// test pattern) scaled to the size picked.
//
//   plix-test-camera-producer --sizes WxH[,WxH...] [--rate N] [--play PICTURE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// What the callbacks share: main fills picture before the loop runs, OnParamChanged makes frame
// and stride from it, and OnProcess reads those. The stream is connected without
// PW_STREAM_FLAG_RT_PROCESS, so they all run on main's loop and need no lock.
struct Producer {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  cv::Mat picture;  // as read; empty for the pattern
  cv::Mat frame;    // at the size the reader picked
  int stride = 0;
};

cv::Mat Pattern(cv::Size size) {
  cv::Mat pattern(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      // Blue grows to the right and green downwards, scaled to stay below 255: at width 640, x =
      // 320 gives 127 and x = 639 gives 254.
      pattern.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / size.width),
                                              static_cast<uchar>(y * 255 / size.height), 128);
    }
  }
  return pattern;
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* producer = static_cast<Producer*>(data);
  // A null param means the format was taken away; the last frame is kept until another format
  // comes.
  if (param == nullptr || id != SPA_PARAM_Format) return;
  spa_video_info_raw info {};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  const cv::Size size(static_cast<int>(info.size.width), static_cast<int>(info.size.height));
  if (producer->picture.empty()) {
    producer->frame = Pattern(size);
  } else {
    // Scales from the picture as read each time, so a reader that changes size does not get a
    // frame scaled twice.
    cv::resize(producer->picture, producer->frame, size, 0, 0, cv::INTER_AREA);
  }
  // Rows are padded to a multiple of 4 bytes: 642 pixels take 1926 bytes and get a stride of 1928,
  // while 640 take 1920 and need no padding.
  producer->stride = SPA_ROUND_UP_N(size.width * 3, 4);
  uint8_t storage[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  // Asks for one block per buffer that holds a whole padded frame, such as 1920 * 480 = 921600
  // bytes at 640x480, the least OnProcess needs to fill it.
  const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(producer->stride * size.height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(producer->stride)));
  pw_stream_update_params(producer->stream, &buffers, 1);
}

void OnProcess(void* data) {
  auto* producer = static_cast<Producer*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(producer->stream);
  if (buffer == nullptr) return;
  spa_data& out = buffer->buffer->datas[0];
  const cv::Mat& frame = producer->frame;
  const size_t bytes = static_cast<size_t>(producer->stride) * frame.rows;
  // With no format agreed yet, or a buffer too small, the buffer still goes back to the queue,
  // marked as holding nothing; kept, it would be lost to the stream.
  if (frame.empty() || out.data == nullptr || out.maxsize < bytes) {
    out.chunk->size = 0;
  } else {
    // Copied row by row because the Mat's own step need not be the padded stride.
    for (int y = 0; y < frame.rows; ++y) {
      std::memcpy(static_cast<uchar*>(out.data) + static_cast<size_t>(y) * producer->stride, frame.ptr(y),
                  static_cast<size_t>(frame.cols) * 3);
    }
    out.chunk->offset = 0;
    out.chunk->stride = producer->stride;
    out.chunk->size = static_cast<uint32_t>(bytes);
  }
  pw_stream_queue_buffer(producer->stream, buffer);
}

// The stream is the graph's driver, so no cycle starts by itself: each tick asks for one, which
// leads to OnProcess.
void OnTick(void* data, uint64_t) { pw_stream_trigger_process(static_cast<Producer*>(data)->stream); }

void OnQuit(void* data, int) { pw_main_loop_quit(static_cast<Producer*>(data)->loop); }

int Usage() {
  std::fprintf(stderr, "usage: plix-test-camera-producer --sizes WxH[,WxH...] [--rate N] [--play PICTURE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<spa_rectangle> sizes;
  int rate = 15;
  Producer producer;
  // Takes options in pairs. A last option without its value is not looked at here, but leaves argc
  // even, which the check after the loop turns down.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--sizes") {
      // For "640x480,1280x720" the first pass reads 640x480 and finds the comma at 7, so the next
      // starts at 8; with no comma left, at becomes 16, the length, and the loop ends.
      for (size_t at = 0; at < value.size();) {
        unsigned width = 0, height = 0;
        if (std::sscanf(value.c_str() + at, "%ux%u", &width, &height) != 2 || width == 0 || height == 0) return Usage();
        sizes.push_back(SPA_RECTANGLE(width, height));
        const size_t comma = value.find(',', at);
        at = comma == std::string::npos ? value.size() : comma + 1;
      }
    } else if (option == "--rate") {
      // Text that is no number gives 0, which the check after the loop refuses.
      rate = std::atoi(value.c_str());
    } else if (option == "--play") {
      producer.picture = cv::imread(value, cv::IMREAD_COLOR);
      if (producer.picture.empty()) {
        std::fprintf(stderr, "plix-test-camera-producer: cannot read %s\n", value.c_str());
        return 1;
      }
    } else {
      return Usage();
    }
  }
  if (sizes.empty() || rate <= 0 || argc % 2 == 0) return Usage();

  pw_init(&argc, &argv);
  producer.loop = pw_main_loop_new(nullptr);
  pw_loop* loop = pw_main_loop_get_loop(producer.loop);
  pw_loop_add_signal(loop, SIGINT, OnQuit, &producer);
  pw_loop_add_signal(loop, SIGTERM, OnQuit, &producer);
  // Static because the stream keeps a pointer to the table rather than a copy.
  static const pw_stream_events events = [] {
    pw_stream_events e {};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.param_changed = OnParamChanged;
    e.process = OnProcess;
    return e;
  }();
  producer.stream = pw_stream_new_simple(
      loop, "plix-test-camera",
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_MEDIA_TYPE, "Video",
                        PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME, "plix-test-camera",
                        PW_KEY_NODE_DESCRIPTION, "plix test camera", "session.suspend-timeout-seconds", "0.1", nullptr),
      &events, &producer);

  // One format per size: the V4L2 layer lists each and lets the reader's choice decide.
  std::vector<uint8_t> storage(1024 * sizes.size());
  // The formats below point into storage, so it gets its full size up front, 1024 bytes for each
  // size offered, and must not be resized before the stream is connected.
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage.data(), static_cast<uint32_t>(storage.size()));
  std::vector<const spa_pod*> formats;
  spa_fraction framerate = SPA_FRACTION(static_cast<uint32_t>(rate), 1);
  for (spa_rectangle& size : sizes) {
    formats.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGR), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&framerate))));
  }
  // PW_STREAM_FLAG_DRIVER lets OnTick set the pace, and PW_STREAM_FLAG_MAP_BUFFERS gives OnProcess
  // memory it can write to.
  if (pw_stream_connect(producer.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                        formats.data(), static_cast<uint32_t>(formats.size())) < 0) {
    std::fprintf(stderr, "plix-test-camera-producer: cannot connect to PipeWire\n");
    return 1;
  }
  spa_source* timer = pw_loop_add_timer(loop, OnTick, &producer);
  const long nanoseconds = 1000000000L / rate;
  // At 15 frames a second the period is 66666666 ns; at 1 it is a whole second, which has to go in
  // the seconds field as nanoseconds must stay below 1000000000. The start is 1 ns because a zero
  // start would disarm the timer.
  timespec period{nanoseconds / 1000000000L, nanoseconds % 1000000000L}, start{0, 1};
  pw_loop_update_timer(loop, timer, &start, &period, false);
  // Runs until SIGINT or SIGTERM reaches OnQuit; the stream is then destroyed before the loop it
  // lives on.
  pw_main_loop_run(producer.loop);
  pw_stream_destroy(producer.stream);
  pw_main_loop_destroy(producer.loop);
  pw_deinit();
  return 0;
}
