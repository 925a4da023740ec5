#include "media/containers.hpp"

extern "C" {
#include <libavutil/dict.h>
}

#include "base/file_path.hpp"
#include "media/av_error.hpp"

namespace plix {

namespace {

constexpr Container kContainers[] = {
    // Fragments of at most a second, each complete in itself, instead of one index at the end.
    // The index goes out with the first fragment, once it knows the encoder's reordering delay.
    {".mp4", "mp4", "movflags=frag_keyframe+delay_moov+default_base_moof:frag_duration=1000000", true,
     VideoCodec::kH264, false},
    {".mkv", "matroska", "cluster_time_limit=1000", true, VideoCodec::kH264, true},
    // Players of AVI files expect Motion JPEG.
    {".avi", "avi", "", false, VideoCodec::kMjpeg, false},
};

}  // namespace

const char kNotAVideoName[] = "not a video file name: use .mp4, .mkv or .avi";

const Container* ContainerFor(const std::string& path) {
  const std::string extension = FileExtension(path);
  for (const Container& container : kContainers) {
    if (extension == container.extension) return &container;
  }
  return nullptr;
}

bool IsVideoPath(const std::string& path) { return ContainerFor(path) != nullptr; }

std::vector<std::string> VideoExtensions() {
  std::vector<std::string> extensions;
  for (const Container& container : kContainers) extensions.push_back(container.extension);
  return extensions;
}

bool CodecFor(const std::string& path, bool lossless, VideoCodec* codec, std::string* error) {
  const Container* container = ContainerFor(path);
  if (container == nullptr) {
    *error = kNotAVideoName;
    return false;
  }
  if (!lossless) {
    *codec = container->codec;
    return true;
  }
  if (container->holdsLossless) {
    *codec = VideoCodec::kFfv1;
    return true;
  }
  std::string holders;
  for (const Container& c : kContainers) {
    if (c.holdsLossless) holders += std::string(holders.empty() ? "" : " or ") + c.extension;
  }
  *error = "lossless videos are written as " + holders;
  return false;
}

bool MuxerOptions(const Container& container, av::Dictionary* options, std::string* error) {
  AVDictionary* parsed = nullptr;
  const int result = av_dict_parse_string(&parsed, container.options, "=", ":", 0);
  options->reset(parsed);
  if (result < 0) *error = AvError(result);
  return result >= 0;
}

}  // namespace plix
