// The video containers we write: what each is called, what it holds and which
// codec its videos get.
#pragma once

#include <string>
#include <vector>

#include "media/av_objects.hpp"

namespace plix {

// How the frames are compressed.
enum class VideoCodec {
  kH264,   // H.264 (libx264); MPEG-4 part 2 where no H.264 encoder is built in
  kMpeg4,  // MPEG-4 part 2, which every player of the last twenty years reads
  kFfv1,   // FFV1, lossless: every BGR pixel decodes exactly as written, at any size
  kMjpeg,  // Motion JPEG: every frame a JPEG picture of its own
};

// A container we write, by extension: the muxer, with the options that keep
// a file cut short readable up to its last second or so, and the codecs.
struct Container {
  const char* extension;
  const char* muxer;
  const char* options;
  bool presentationTimes;  // false: frames must come in the order they are shown
  VideoCodec codec;        // what its videos are written with
  bool holdsLossless;      // whether FFV1 may go in it instead
};

// Why a path names no container we write.
extern const char kNotAVideoName[];

// The container path's extension names; null when it names none.
const Container* ContainerFor(const std::string& path);

// True when path's extension names a container VideoWriter writes.
bool IsVideoPath(const std::string& path);
// Those extensions, with their dots: ".mp4", ….
std::vector<std::string> VideoExtensions();

// The codec a video at path is written with: its container's usual one (H.264
// in .mp4 and .mkv, Motion JPEG in .avi) or, when lossless, FFV1, which only
// .mkv holds. False, with the reason, when the container has no such codec.
[[nodiscard]] bool CodecFor(const std::string& path, bool lossless, VideoCodec* codec, std::string* error);

// The container's muxer options as a dictionary; false, with the reason, when they do not parse.
bool MuxerOptions(const Container& container, av::Dictionary* options, std::string* error);

}  // namespace plix
