// Streams copied from one file to another as they are, not decoded: their
// packets, and whether a container takes them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "media/containers.hpp"

struct AVOutputFormat;
struct AVPacket;
struct AVStream;

namespace plix {

// A compressed packet of a stream that is copied as it is, not decoded.
class StreamPacket {
 public:
  StreamPacket();
  ~StreamPacket();
  StreamPacket(StreamPacket&&) noexcept;
  StreamPacket& operator=(StreamPacket&&) noexcept;

  // The stream of the input file it belongs to.
  int stream() const;
  // Its bytes and its presentation time in seconds (NaN when it has none).
  const unsigned char* data() const;
  size_t size() const;
  double seconds() const;

 private:
  friend class VideoReader;
  friend class VideoWriter;
  // Takes over what `read`, a packet of the input stream `from`, holds; read is left empty.
  void Take(AVPacket* read, const AVStream& from);
  // The packet readied for stream `to` of an output file: its index and timestamps moved there.
  AVPacket* For(const AVStream& to);

  struct Data;
  std::unique_ptr<Data> data_;
};

// Whether the stream `from` of an input file can be copied into the
// container, whose muxer is given. False, with the reason, when not.
bool CanCopy(const Container& container, const AVOutputFormat* muxer, const AVStream& from, std::string* error);

// Gives `to` the codec, parameters, timing and description of `from`, an
// input stream; an FFmpeg error code when it fails.
int CopyParameters(const AVStream& from, AVStream* to);

}  // namespace plix
