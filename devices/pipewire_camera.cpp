// The virtual camera as a PipeWire node: a driving output stream whose process
// callback copies the newest frame handed over into a buffer of the graph.
#include "devices/pipewire_camera.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

namespace plix {

namespace {

// How long the daemon has to take the new node before the camera counts as failed.
constexpr int kConnectSeconds = 3;

// The nominal rate offered to readers; frames come as the mirror makes them.
constexpr spa_fraction kNominalRate = SPA_FRACTION(30, 1);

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

  // With the loop locked.
  void Fail(const std::string& why);
  void Close();

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook coreListener_ {};
  spa_hook streamListener_ {};
  pw_core_events coreEvents_ {};
  pw_stream_events streamEvents_ {};

  // Set by the loop's callbacks, read with the loop locked.
  pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
  std::string failure_;
  spa_video_format format_ = SPA_VIDEO_FORMAT_UNKNOWN;  // negotiated with a reader
  int stride_ = 0;

  // The newest frame not yet published, taken by the process callback.
  std::mutex pendingMutex_;
  cv::Mat pending_;
  int64_t pendingMs_ = 0;
  uint64_t sequence_ = 0;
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
  pw_thread_loop_signal(camera->loop_, false);
}

void PipeWireCamera::OnParamChanged(void* self, uint32_t id, const spa_pod* param) {
  auto* camera = static_cast<PipeWireCamera*>(self);
  if (param == nullptr || id != SPA_PARAM_Format) return;
  spa_video_info_raw info {};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  const int bytes = info.format == SPA_VIDEO_FORMAT_BGRx ? 4 : 3;
  camera->format_ = info.format;
  camera->stride_ = SPA_ROUND_UP_N(static_cast<int>(info.size.width) * bytes, 4);
  uint8_t storage[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(camera->stride_ * static_cast<int>(info.size.height)), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(camera->stride_)));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  pw_stream_update_params(camera->stream_, params, 2);
}

void PipeWireCamera::OnProcess(void* self) {
  auto* camera = static_cast<PipeWireCamera*>(self);
  cv::Mat frame;
  int64_t ms = 0;
  {
    std::lock_guard<std::mutex> lock(camera->pendingMutex_);
    frame = std::move(camera->pending_);
    camera->pending_ = cv::Mat();
    ms = camera->pendingMs_;
  }
  if (frame.empty()) return;
  pw_buffer* buffer = pw_stream_dequeue_buffer(camera->stream_);
  // No free buffer: the reader is behind, and this frame is left out.
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  const int stride = camera->stride_;
  if (data.data == nullptr || data.maxsize < static_cast<uint32_t>(stride * frame.rows)) {
    data.chunk->size = 0;
    pw_stream_queue_buffer(camera->stream_, buffer);
    return;
  }
  auto* out = static_cast<uchar*>(data.data);
  const bool padded = camera->format_ == SPA_VIDEO_FORMAT_BGRx;
  for (int y = 0; y < frame.rows; ++y) {
    const uchar* row = frame.ptr<uchar>(y);
    uchar* line = out + static_cast<size_t>(y) * stride;
    if (!padded) {
      std::memcpy(line, row, static_cast<size_t>(frame.cols) * 3);
      continue;
    }
    for (int x = 0; x < frame.cols; ++x) {
      line[4 * x] = row[3 * x];
      line[4 * x + 1] = row[3 * x + 1];
      line[4 * x + 2] = row[3 * x + 2];
      line[4 * x + 3] = 0xFF;
    }
  }
  auto* header = static_cast<spa_meta_header*>(
      spa_buffer_find_meta_data(buffer->buffer, SPA_META_Header, sizeof(spa_meta_header)));
  if (header != nullptr) {
    header->pts = ms * SPA_NSEC_PER_MSEC;
    header->flags = 0;
    header->seq = camera->sequence_++;
    header->dts_offset = 0;
  }
  data.chunk->offset = 0;
  data.chunk->stride = stride;
  data.chunk->size = static_cast<uint32_t>(stride * frame.rows);
  pw_stream_queue_buffer(camera->stream_, buffer);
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

  stream_ = pw_stream_new(core_, kVirtualCameraName,
                          pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Camera",
                                            PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                            PW_KEY_NODE_NAME, kVirtualCameraName, PW_KEY_NODE_DESCRIPTION,
                                            kVirtualCameraName, nullptr));
  if (stream_ == nullptr) {
    *error = "PipeWire: " + std::string(std::strerror(errno));
    pw_thread_loop_unlock(loop_);
    return false;
  }
  streamEvents_.version = PW_VERSION_STREAM_EVENTS;
  streamEvents_.state_changed = OnStateChanged;
  streamEvents_.param_changed = OnParamChanged;
  streamEvents_.process = OnProcess;
  pw_stream_add_listener(stream_, &streamListener_, &streamEvents_, this);

  uint8_t storage[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  spa_rectangle frameSize = SPA_RECTANGLE(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
  spa_fraction rate = kNominalRate;
  const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGR, SPA_VIDEO_FORMAT_BGR, SPA_VIDEO_FORMAT_BGRx),
      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&frameSize), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
  const int connected = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER |
                                                                       PW_STREAM_FLAG_MAP_BUFFERS),
                                          &format, 1);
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

bool PipeWireCamera::Write(const cv::Mat& frame, int64_t ms, std::string* error) {
  pw_thread_loop_lock(loop_);
  const std::string failure = failure_;
  const bool streaming = state_ == PW_STREAM_STATE_STREAMING;
  if (failure.empty() && streaming) {
    {
      std::lock_guard<std::mutex> lock(pendingMutex_);
      pending_ = frame;
      pendingMs_ = ms;
    }
    pw_stream_trigger_process(stream_);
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
