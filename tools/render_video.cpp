#include "tools/render_video.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "base/bounded_queue.hpp"
#include "base/one_line.hpp"
#include "base/whole_file.hpp"
#include "effects/frame_pool.hpp"
#include "media/containers.hpp"
#include "media/stream_copy.hpp"
#include "media/video_reader.hpp"
#include "media/video_writer.hpp"

namespace plix {

namespace {

// Frames or packets in flight between two stages of the render: a few, and
// for big frames no more than about one.
constexpr size_t kQueuedItems = 8;
constexpr size_t kQueuedBytes = 32 << 20;

// What goes from the reader through RenderFrame to the writer, in the file's order.
struct Item {
  bool isFrame = false;
  cv::Mat frame;
  int64_t pts = 0;
  StreamPacket packet;  // when not a frame

  size_t bytes() const { return isFrame ? frame.total() * frame.elemSize() : packet.size(); }
};

}  // namespace

bool RenderVideo(const std::string& input, const std::string& output, const FrameStyle& style, bool lossless,
                 int64_t maxPixels, Progress& progress, std::string* message) {
  std::string why;
  VideoSettings settings;
  if (!CodecFor(output, lossless, &settings.codec, &why)) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  const std::unique_ptr<VideoReader> reader = VideoReader::Open(input, &why, maxPixels);
  if (!reader) {
    *message = "cannot read " + Quoted(input) + ": " + why;
    return false;
  }
  const std::unique_ptr<PendingFile> pending = PendingFile::Create(output, &why);
  if (!pending) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  settings.width = reader->size().width;
  settings.height = reader->size().height;
  settings.timeBase = reader->timeBase();
  settings.frameRate = reader->frameRate();
  settings.colour = reader->colour();
  const std::unique_ptr<VideoWriter> writer = VideoWriter::Open(pending->temporary(), settings, &why);
  if (!writer) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  // A stream the output cannot hold is left out, and the render goes on
  // without it; that is told once the render has succeeded, so that a refusal stays one line.
  std::vector<std::string> leftOut;
  for (int stream = 0; stream < reader->streamCount(); ++stream) {
    if (stream == reader->videoStream() || writer->CopyStream(*reader, stream, &why)) continue;
    leftOut.push_back("plix-mirror-render: leaving out stream " + std::to_string(stream) + " of " + Quoted(input) +
                      ": " + why);
  }
  progress.SetTotal(reader->frameCount());

  // Decoding, the picture and encoding each on a thread of their own.
  BoundedQueue<Item> decoded(kQueuedItems, kQueuedBytes), ticked(kQueuedItems, kQueuedBytes);
  std::string readError;
  std::thread decoding([&] {
    // Frames come back to the pool once they are written, so that a video of
    // one size allocates its frames once, a few for the frames in flight.
    FramePool frames;
    const cv::Size size = reader->size();
    // The next thing in the file, a frame made BGR in a buffer taken only once
    // it is decoded; the decoder's picture is let go of before the queue is waited for.
    const auto next = [&](Item& item) {
      VideoPicture picture;
      const VideoReader::Got got = reader->Next(&picture, &item.pts, &item.packet, &readError);
      if (got != VideoReader::Got::kFrame) return got;
      item.frame = frames.Take(size.height, size.width, CV_8UC3);
      return reader->Convert(picture, item.frame, &readError) ? got : VideoReader::Got::kError;
    };
    for (;;) {
      Item item;
      const VideoReader::Got got = next(item);
      if (got == VideoReader::Got::kEnd || got == VideoReader::Got::kError) break;
      item.isFrame = got == VideoReader::Got::kFrame;
      const size_t bytes = item.bytes();
      if (!decoded.Push(std::move(item), bytes)) break;
    }
    decoded.Close();
  });
  std::thread ticking([&] {
    FramePool snapshots;  // the geometric effects' copies of the frame before them
    RemapTables tables(&snapshots);
    for (Item item; decoded.Pop(item);) {
      // Held by nothing else, the frame is free in the pool again once it is written.
      if (item.isFrame) RenderFrame(item.frame, style, &tables);
      const size_t bytes = item.bytes();
      if (!ticked.Push(std::move(item), bytes)) break;
    }
    decoded.Close();
    ticked.Close();
  });
  bool written = true;
  int64_t frames = 0;
  while (written) {
    Item item;  // gone before the next is waited for
    if (!ticked.Pop(item)) break;
    written = item.isFrame ? writer->Write(item.frame, item.pts, &why) : writer->WritePacket(item.packet, &why);
    if (item.isFrame) {
      ++frames;
      progress.Add();
    }
  }
  ticked.Close();
  decoded.Close();
  ticking.join();
  decoding.join();
  progress.Finish();
  if (!readError.empty()) {
    *message = "cannot read " + Quoted(input) + ": " + readError;
    return false;
  }
  // Without a frame there is no video to write, only a file no player opens.
  if (written && frames == 0) {
    *message = "cannot read " + Quoted(input) + ": no frame of its video can be decoded";
    return false;
  }
  if (!written || !writer->Finish(&why) || !pending->Commit(&why)) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  for (const std::string& line : leftOut) progress.Say(line);
  return true;
}

}  // namespace plix
