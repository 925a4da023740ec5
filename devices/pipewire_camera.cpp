// The virtual camera as a PipeWire node: a driving output stream whose timer
// sends, at the announced rate, the newest frame handed over in the format a
// reader chose.
#include "devices/pipewire_camera.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include "devices/yuv_colours.hpp"

namespace plix {

namespace {

// How long the daemon has to take the new node before the camera counts as failed.
constexpr int kConnectSeconds = 3;

// In the order readers are offered them: the picture's own colours first, then
// what cameras send, for readers that take nothing else.
constexpr spa_video_format kNodeFormats[] = {SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_NV12,
                                             SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGR};

bool Planar(spa_video_format format) { return format == SPA_VIDEO_FORMAT_NV12 || format == SPA_VIDEO_FORMAT_I420; }

// The YUV formats pair pixels: an odd last column or row is left out.
cv::Size FormatSize(spa_video_format format, cv::Size size) {
  if (format == SPA_VIDEO_FORMAT_YUY2 || Planar(format)) return {size.width & ~1, size.height & ~1};
  return size;
}

// Bytes of a row (of the luma plane).
int Stride(spa_video_format format, int width) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGR: return SPA_ROUND_UP_N(3 * width, 4);
    case SPA_VIDEO_FORMAT_YUY2: return 2 * width;
    case SPA_VIDEO_FORMAT_NV12:
    case SPA_VIDEO_FORMAT_I420: return width;
    default: return 4 * width;
  }
}

size_t FrameBytes(spa_video_format format, cv::Size size) {
  const size_t bytes = static_cast<size_t>(Stride(format, size.width)) * size.height;
  return Planar(format) ? bytes * 3 / 2 : bytes;
}

// Writes frame, already of the format's size, into out; scratch holds I420 on the way to NV12.
void Fill(spa_video_format format, const cv::Mat& frame, uchar* out, std::vector<uchar>& scratch) {
  const int stride = Stride(format, frame.cols);
  switch (format) {
    case SPA_VIDEO_FORMAT_BGR:
      frame.copyTo(cv::Mat(frame.size(), CV_8UC3, out, stride));
      return;
    case SPA_VIDEO_FORMAT_YUY2: BgrToYuyv(frame, out); return;
    case SPA_VIDEO_FORMAT_I420: BgrToI420(frame, out); return;
    case SPA_VIDEO_FORMAT_NV12: {
      const size_t luma = frame.total(), quarter = luma / 4;
      scratch.resize(luma + 2 * quarter);
      BgrToI420(frame, scratch.data());
      std::memcpy(out, scratch.data(), luma);
      const uchar* u = scratch.data() + luma;
      const uchar* v = u + quarter;
      for (size_t i = 0; i < quarter; ++i) {
        out[luma + 2 * i] = u[i];
        out[luma + 2 * i + 1] = v[i];
      }
      return;
    }
    default: {
      // BGRA and BGRx alike, the fourth byte opaque.
      for (int y = 0; y < frame.rows; ++y) {
        const uchar* row = frame.ptr<uchar>(y);
        uchar* line = out + static_cast<size_t>(y) * stride;
        for (int x = 0; x < frame.cols; ++x) {
          line[4 * x] = row[3 * x];
          line[4 * x + 1] = row[3 * x + 1];
          line[4 * x + 2] = row[3 * x + 2];
          line[4 * x + 3] = 0xFF;
        }
      }
    }
  }
}

class PipeWireCamera : public FrameWriter {
 public:
  ~PipeWireCamera() override { Close(); }

  // Connects to the daemon and waits, on the caller's thread, until the node is
  // there or has failed; false with the reason.
  bool Open(cv::Size size, std::string* error);

  bool Write(const cv::Mat& frame, int64_t ms, std::string* error) override;

  bool Finish(std::string*) override {
    Close();
    return true;
  }

 private:
  static void OnCoreError(void* self, uint32_t id, int seq, int res, const char* message);
  static void OnStateChanged(void* self, pw_stream_state old, pw_stream_state state, const char* error);
  static void OnParamChanged(void* self, uint32_t id, const spa_pod* param);
  static void OnProcess(void* self);
  static void OnTick(void* self, uint64_t expirations);

  // With the loop locked.
  void Fail(const std::string& why);
  // Offers every format at size: at the connection, and again to renegotiate.
  int OfferFormats(cv::Size size, bool connect);
  void Close();

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_source* timer_ = nullptr;
  spa_hook coreListener_ {};
  spa_hook streamListener_ {};
  pw_core_events coreEvents_ {};
  pw_stream_events streamEvents_ {};

  // Set by the loop's callbacks, read with the loop locked.
  pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
  std::string failure_;
  cv::Size offered_;  // the size of the frames written
  spa_video_format format_ = SPA_VIDEO_FORMAT_UNKNOWN;  // negotiated with the readers
  cv::Size negotiated_;

  // On the loop's thread: the frame sent at every tick, and the way to NV12.
  cv::Mat current_;
  std::vector<uchar> scratch_;
  uint64_t sequence_ = 0;

  // The newest frame not yet taken by a tick.
  std::mutex pendingMutex_;
  cv::Mat pending_;
};

void PipeWireCamera::Fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  pw_thread_loop_signal(loop_, false);
}

void PipeWireCamera::OnCoreError(void* self, uint32_t id, int, int res, const char* message) {
  auto* camera = static_cast<PipeWireCamera*>(self);
  // Errors of other objects (a reader that went away) are not the camera's.
  if (id != PW_ID_CORE) return;
  camera->Fail("PipeWire: " + std::string(message ? message : std::strerror(-res)));
}

void PipeWireCamera::OnStateChanged(void* self, pw_stream_state, pw_stream_state state, const char* error) {
  auto* camera = static_cast<PipeWireCamera*>(self);
  camera->state_ = state;
  if (state == PW_STREAM_STATE_ERROR) camera->Fail("PipeWire: " + std::string(error ? error : "stream failed"));
  if (state == PW_STREAM_STATE_UNCONNECTED && camera->failure_.empty()) camera->Fail("PipeWire: the node was removed");
  // The node keeps its pace while it streams, whether frames come or not.
  if (camera->timer_ == nullptr) return;
  timespec first {0, 0}, period {0, 0};
  if (state == PW_STREAM_STATE_STREAMING) {
    first.tv_nsec = 1;
    period.tv_nsec = SPA_NSEC_PER_SEC / kVirtualCameraRate;
  }
  pw_loop_update_timer(pw_thread_loop_get_loop(camera->loop_), camera->timer_, &first, &period, false);
  pw_thread_loop_signal(camera->loop_, false);
}

void PipeWireCamera::OnParamChanged(void* self, uint32_t id, const spa_pod* param) {
  auto* camera = static_cast<PipeWireCamera*>(self);
  if (id != SPA_PARAM_Format) return;
  spa_video_info_raw info {};
  if (param == nullptr || spa_format_video_raw_parse(param, &info) < 0) {
    camera->format_ = SPA_VIDEO_FORMAT_UNKNOWN;
    return;
  }
  camera->format_ = info.format;
  camera->negotiated_ = cv::Size(static_cast<int>(info.size.width), static_cast<int>(info.size.height));
  const int stride = Stride(info.format, camera->negotiated_.width);
  uint8_t storage[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(static_cast<int>(FrameBytes(info.format, camera->negotiated_))), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(stride)));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  pw_stream_update_params(camera->stream_, params, 2);
}

void PipeWireCamera::OnTick(void* self, uint64_t) {
  auto* camera = static_cast<PipeWireCamera*>(self);
  if (pw_stream_is_driving(camera->stream_)) pw_stream_trigger_process(camera->stream_);
}

void PipeWireCamera::OnProcess(void* self) {
  auto* camera = static_cast<PipeWireCamera*>(self);
  {
    std::lock_guard<std::mutex> lock(camera->pendingMutex_);
    if (!camera->pending_.empty()) camera->current_ = std::move(camera->pending_);
    camera->pending_ = cv::Mat();
  }
  const cv::Mat& frame = camera->current_;
  const spa_video_format format = camera->format_;
  // Nothing yet, or a frame of a size still being negotiated.
  if (frame.empty() || FormatSize(format, frame.size()) != camera->negotiated_) return;
  pw_buffer* buffer = pw_stream_dequeue_buffer(camera->stream_);
  // No free buffer: the readers are behind, and this tick is left out.
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  const size_t bytes = FrameBytes(format, camera->negotiated_);
  if (data.data == nullptr || data.maxsize < bytes) {
    data.chunk->size = 0;
    pw_stream_queue_buffer(camera->stream_, buffer);
    return;
  }
  Fill(format, frame(cv::Rect(cv::Point(0, 0), camera->negotiated_)), static_cast<uchar*>(data.data),
       camera->scratch_);
  auto* header = static_cast<spa_meta_header*>(
      spa_buffer_find_meta_data(buffer->buffer, SPA_META_Header, sizeof(spa_meta_header)));
  if (header != nullptr) {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    header->pts = SPA_TIMESPEC_TO_NSEC(&now);
    header->flags = 0;
    header->seq = camera->sequence_++;
    header->dts_offset = 0;
  }
  data.chunk->offset = 0;
  data.chunk->stride = Stride(format, camera->negotiated_.width);
  data.chunk->size = static_cast<uint32_t>(bytes);
  pw_stream_queue_buffer(camera->stream_, buffer);
}

int PipeWireCamera::OfferFormats(cv::Size size, bool connect) {
  offered_ = size;
  uint8_t storage[2048];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  spa_fraction rate = SPA_FRACTION(kVirtualCameraRate, 1);
  std::vector<const spa_pod*> formats;
  for (const spa_video_format format : kNodeFormats) {
    const cv::Size shown = FormatSize(format, size);
    if (shown.empty()) continue;
    spa_rectangle frameSize = SPA_RECTANGLE(static_cast<uint32_t>(shown.width), static_cast<uint32_t>(shown.height));
    // One plain format each: some readers drop a node whose format is a choice.
    formats.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&frameSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate))));
  }
  const auto count = static_cast<uint32_t>(formats.size());
  if (!connect) return pw_stream_update_params(stream_, formats.data(), count);
  return pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                           static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                           formats.data(), count);
}

bool PipeWireCamera::Open(cv::Size size, std::string* error) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

  loop_ = pw_thread_loop_new("plix-camera", nullptr);
  if (loop_ == nullptr) {
    *error = "PipeWire: " + std::string(std::strerror(errno));
    return false;
  }
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (context_ == nullptr || pw_thread_loop_start(loop_) != 0) {
    *error = "PipeWire: " + std::string(std::strerror(errno));
    return false;
  }
  pw_thread_loop_lock(loop_);
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ == nullptr) {
    // The client library says "host is down" when no daemon listens.
    *error = "cannot connect to PipeWire: " +
             std::string(errno == EHOSTDOWN ? "no PipeWire runs in this session" : std::strerror(errno));
    pw_thread_loop_unlock(loop_);
    return false;
  }
  coreEvents_.version = PW_VERSION_CORE_EVENTS;
  coreEvents_.error = OnCoreError;
  pw_core_add_listener(core_, &coreListener_, &coreEvents_, this);
  timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), OnTick, this);

  stream_ = pw_stream_new(core_, kVirtualCameraName,
                          pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Camera",
                                            PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                            PW_KEY_NODE_NAME, kVirtualCameraName, PW_KEY_NODE_DESCRIPTION,
                                            kVirtualCameraName, nullptr));
  if (stream_ == nullptr || timer_ == nullptr) {
    *error = "PipeWire: " + std::string(std::strerror(errno));
    pw_thread_loop_unlock(loop_);
    return false;
  }
  streamEvents_.version = PW_VERSION_STREAM_EVENTS;
  streamEvents_.state_changed = OnStateChanged;
  streamEvents_.param_changed = OnParamChanged;
  streamEvents_.process = OnProcess;
  pw_stream_add_listener(stream_, &streamListener_, &streamEvents_, this);

  const int connected = OfferFormats(size, true);
  if (connected < 0) failure_ = "PipeWire: " + std::string(std::strerror(-connected));
  // The node exists once the stream is paused (waiting for a reader).
  while (failure_.empty() && state_ != PW_STREAM_STATE_PAUSED && state_ != PW_STREAM_STATE_STREAMING) {
    if (pw_thread_loop_timed_wait(loop_, kConnectSeconds) != 0) failure_ = "PipeWire did not take the camera node";
  }
  const bool opened = failure_.empty();
  if (!opened) *error = failure_;
  pw_thread_loop_unlock(loop_);
  return opened;
}

bool PipeWireCamera::Write(const cv::Mat& frame, int64_t, std::string* error) {
  pw_thread_loop_lock(loop_);
  std::string failure = failure_;
  if (failure.empty() && frame.size() != offered_) {
    // The same node, renegotiated: its readers stay linked.
    const int offered = OfferFormats(frame.size(), false);
    if (offered < 0) failure = "PipeWire: " + std::string(std::strerror(-offered));
  }
  if (failure.empty()) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_ = frame;
  }
  pw_thread_loop_unlock(loop_);
  if (failure.empty()) return true;
  *error = failure;
  return false;
}

void PipeWireCamera::Close() {
  if (loop_ == nullptr) return;
  // The node is removed while the loop still runs, so that the daemon hears of it.
  pw_thread_loop_lock(loop_);
  if (timer_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), std::exchange(timer_, nullptr));
  if (stream_ != nullptr) {
    pw_stream_disconnect(stream_);
    pw_stream_destroy(stream_);
  }
  if (core_ != nullptr) pw_core_disconnect(core_);
  pw_thread_loop_unlock(loop_);
  pw_thread_loop_stop(loop_);
  if (context_ != nullptr) pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
  stream_ = nullptr;
  core_ = nullptr;
  context_ = nullptr;
  loop_ = nullptr;
}

}  // namespace

std::unique_ptr<FrameWriter> OpenPipeWireCamera(cv::Size size, std::string* error) {
  auto camera = std::make_unique<PipeWireCamera>();
  if (!camera->Open(size, error)) return nullptr;
  return camera;
}

}  // namespace plix
