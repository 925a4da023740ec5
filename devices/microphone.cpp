#include "devices/microphone.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
}

#include "base/one_line.hpp"
#include "media/av_error.hpp"
#include "media/av_objects.hpp"

namespace plix {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// The destructor waits this long for the thread; one blocked in the sound
// server is left to end on its own, and never calls the sink again.
constexpr int kStopWaitMs = 2000;

// What the desktop's sound settings show for the stream.
const char kApplication[] = "plix mirror";
const char kStream[] = "Recording";

const char kNoServer[] = "no sound server answers (PulseAudio, or PipeWire's PulseAudio layer)";
const char kNoMicrophone[] = "no microphone found";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The default source's name and description; false, with the reason, when there is none to hear.
bool FindDefault(const AVInputFormat* pulse, std::string* name, std::string* description, std::string* error) {
  AVDeviceInfoList* list = nullptr;
  const int listed = avdevice_list_input_sources(pulse, nullptr, nullptr, &list);
  bool found = false;
  if (listed < 0) {
    *error = kNoServer;
  } else if (list->default_device < 0 || list->default_device >= list->nb_devices) {
    *error = kNoMicrophone;
  } else {
    const AVDeviceInfo& device = *list->devices[list->default_device];
    *name = device.device_name;
    *description = device.device_description ? device.device_description : device.device_name;
    // Without a microphone the server's default source is what an output plays.
    found = !EndsWith(*name, ".monitor");
    if (!found) *error = kNoMicrophone;
  }
  avdevice_free_list_devices(&list);
  return found;
}

av::Input OpenInput(const AVInputFormat* pulse, const std::string& name, const std::string& description,
                    std::string* error) {
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) {
    *error = AvError(AVERROR(ENOMEM));
    return nullptr;
  }
  // The server converts to float; the packets are then the samples as they are.
  context->audio_codec_id = AV_NE(AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32LE);
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "sample_rate", kRate, 0);
  av_dict_set_int(&options, "channels", kChannels, 0);
  av_dict_set(&options, "name", kApplication, 0);
  av_dict_set(&options, "stream_name", kStream, 0);
  const int opened = avformat_open_input(&context, name.c_str(), pulse, &options);
  av_dict_free(&options);
  if (opened < 0) {
    *error = "the microphone " + Quoted(description) + " cannot be opened: " + AvError(opened);
    return nullptr;
  }
  return av::Input(context);
}

}  // namespace

std::vector<SoundChunk> SoundStamper::Take(SoundChunk chunk, int64_t arrivedMs) {
  std::vector<SoundChunk> ready;
  const int64_t frames = static_cast<int64_t>(chunk.samples.size()) / chunk.channels;
  rate_ = chunk.rate;
  // The anchor this stretch allows: its last sample was heard by the time it arrived.
  const int64_t latest = arrivedMs - Ms(counted_ + frames);
  if (!settled_) {
    if (held_.empty()) firstArrival_ = arrivedMs;
    anchor_ = held_.empty() ? latest : std::min(anchor_, latest);
    counted_ += frames;
    held_.push_back(std::move(chunk));
    if (arrivedMs - firstArrival_ < kSettleMs) return ready;
    settled_ = true;
    int64_t stamped = 0;
    for (SoundChunk& held : held_) {
      held.ms = anchor_ + Ms(stamped);
      stamped += static_cast<int64_t>(held.samples.size()) / held.channels;
    }
    ready.swap(held_);
    return ready;
  }
  if (latest < anchor_ - kDriftMs) {
    // Arrived too early for the anchor: it moves back, and this stretch overlaps the last.
    anchor_ = latest;
    late_ = false;
  } else if (latest > anchor_ + kDriftMs) {
    lateAnchor_ = late_ ? std::min(lateAnchor_, latest) : latest;
    if (!late_) lateStart_ = counted_;
    late_ = true;
    // Late for long enough: sound was lost, and a gap is left where it was.
    if (Ms(counted_ + frames - lateStart_) >= kSettleMs) {
      anchor_ = lateAnchor_;
      late_ = false;
    }
  } else {
    late_ = false;
  }
  chunk.ms = anchor_ + Ms(counted_);
  counted_ += frames;
  ready.push_back(std::move(chunk));
  return ready;
}

struct Microphone::Shared {
  Shared(SoundSink s, Clock c) : sink(std::move(s)), clock(std::move(c)) {}

  const SoundSink sink;
  const Clock clock;
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;  // the stream is ready, or …
  bool ended = false;   // … the thread is through (reason() says why when it failed)
  bool stop = false;    // the owner is gone or going: no more sink calls
  bool failed = false;
  std::string reason;
  std::string name;  // the microphone's description, set before opened

  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed || stop) return;
    failed = true;
    reason = why;
  }
};

void Microphone::Hear(const std::shared_ptr<Shared>& shared) {
  static std::once_flag registered;
  std::call_once(registered, [] { avdevice_register_all(); });
  std::string name, description, why;
  av::Input input;
  const AVInputFormat* pulse = av_find_input_format("pulse");
  if (pulse == nullptr) {
    why = "this FFmpeg cannot reach a sound server (no PulseAudio input)";
  } else if (FindDefault(pulse, &name, &description, &why)) {
    input = OpenInput(pulse, name, description, &why);
  }
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->opened = input != nullptr;
    if (!input) {
      shared->failed = true;
      shared->reason = why;
    }
    shared->name = description;
  }
  shared->changed.notify_all();

  const av::Packet packet(av_packet_alloc());
  SoundStamper stamper;
  while (input) {
    if (!packet) {
      shared->Fail(AvError(AVERROR(ENOMEM)));
      break;
    }
    const int read = av_read_frame(input.get(), packet.get());
    if (read == AVERROR(EAGAIN)) continue;
    if (read < 0) {
      // The input says little more than that the server closed the stream.
      shared->Fail("the microphone stopped: " +
                   (read == AVERROR_EXTERNAL ? std::string("the sound server closed it") : AvError(read)));
      break;
    }
    const int64_t arrived = shared->clock();
    SoundChunk chunk;
    chunk.rate = kRate;
    chunk.channels = kChannels;
    chunk.samples.resize(packet->size / sizeof(float) / kChannels * kChannels);
    std::memcpy(chunk.samples.data(), packet->data, chunk.samples.size() * sizeof(float));
    av_packet_unref(packet.get());
    std::vector<SoundChunk> ready;
    if (!chunk.samples.empty()) ready = stamper.Take(std::move(chunk), arrived);
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stop) break;
    for (SoundChunk& stamped : ready) shared->sink(std::move(stamped));
  }
  input.reset();
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->ended = true;
  }
  shared->changed.notify_all();
}

std::unique_ptr<Microphone> Microphone::Open(SoundSink sink, Clock clock, std::string* error) {
  auto shared = std::make_shared<Shared>(std::move(sink), std::move(clock));
  std::thread thread([shared] { Hear(shared); });
  std::unique_lock<std::mutex> lock(shared->mutex);
  const bool answered = shared->changed.wait_for(lock, std::chrono::milliseconds(kOpenWaitMs),
                                                 [&] { return shared->opened || shared->ended; });
  if (!answered) {
    shared->stop = true;
    lock.unlock();
    thread.detach();
    *error = "the sound server did not answer within " + std::to_string(kOpenWaitMs / 1000) + " seconds";
    return nullptr;
  }
  if (!shared->opened) {
    *error = shared->reason;
    lock.unlock();
    thread.join();
    return nullptr;
  }
  lock.unlock();
  return std::unique_ptr<Microphone>(new Microphone(std::move(shared), std::move(thread)));
}

Microphone::Microphone(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)), name_(shared_->name) {}

Microphone::~Microphone() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->stop = true;
  const bool ended =
      shared_->changed.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return shared_->ended; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool Microphone::failed() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->failed;
}

std::string Microphone::reason() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->reason;
}

}  // namespace plix
