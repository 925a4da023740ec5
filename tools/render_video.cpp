#include "tools/render_video.hpp"

#include <thread>
#include <utility>

#include "media/file_path.hpp"
#include "media/one_line.hpp"
#include "media/video_file.hpp"
#include "media/whole_file.hpp"
#include "tools/bounded_queue.hpp"

namespace plix {

namespace {

// Frames or packets in flight between two stages of the render.
constexpr size_t kQueued = 8;

// What goes from the reader through the tick to the writer, in the file's order.
struct Item {
  bool isFrame = false;
  cv::Mat frame;
  int64_t pts = 0;
  StreamPacket packet;  // when not a frame
};

}  // namespace

bool RenderVideo(const std::string& input, const std::string& output, const TickSettings& tick, bool lossless,
                 Progress& progress, std::string* message) {
  const std::string extension = FileExtension(output);
  if (lossless && extension != ".mkv") {
    *message = "cannot write " + Quoted(output) + ": lossless videos are written as .mkv";
    return false;
  }
  std::string why;
  const std::unique_ptr<VideoReader> reader = VideoReader::Open(input, &why);
  if (!reader) {
    *message = "cannot read " + Quoted(input) + ": " + why;
    return false;
  }
  PendingFile pending(output);
  if (!pending.ok()) {
    *message = "cannot write " + Quoted(output) + ": " + pending.error();
    return false;
  }
  VideoSettings settings;
  settings.width = reader->size().width;
  settings.height = reader->size().height;
  settings.timeBase = reader->timeBase();
  settings.frameRate = reader->frameRate();
  settings.codec = lossless ? VideoCodec::kFfv1 : extension == ".avi" ? VideoCodec::kMjpeg : VideoCodec::kH264;
  const std::unique_ptr<VideoWriter> writer = VideoWriter::Open(pending.temporary(), settings, &why);
  if (!writer) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  for (int stream = 0; stream < reader->streamCount(); ++stream) {
    if (stream != reader->videoStream()) writer->CopyStream(*reader, stream);
  }
  progress.SetTotal(reader->frameCount());

  // Decoding, the tick and encoding each on a thread of their own.
  BoundedQueue<Item> decoded(kQueued), ticked(kQueued);
  std::string readError;
  std::thread decoding([&] {
    for (;;) {
      Item item;
      const VideoReader::Got got = reader->Next(item.frame, &item.pts, &item.packet, &readError);
      if (got == VideoReader::Got::kEnd || got == VideoReader::Got::kError) break;
      item.isFrame = got == VideoReader::Got::kFrame;
      if (!decoded.Push(std::move(item))) break;
    }
    decoded.Close();
  });
  std::thread ticking([&] {
    // The same tick as the live view's, fed from the file.
    HandedFrame source;
    KeepLastFrame surface;
    FrameLoop loop(&source, surface, tick.cascade);
    tick.Configure(loop);
    for (Item item; decoded.Pop(item);) {
      if (item.isFrame) {
        source.Hand(std::move(item.frame));
        loop.Tick();
        item.frame = surface.last();
      }
      if (!ticked.Push(std::move(item))) break;
    }
    decoded.Close();
    ticked.Close();
  });
  bool written = true;
  for (Item item; written && ticked.Pop(item);) {
    written = item.isFrame ? writer->Write(item.frame, item.pts, &why) : writer->WritePacket(item.packet, &why);
    if (item.isFrame) progress.Add();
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
  if (!written || !writer->Finish(&why) || !pending.Commit(&why)) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  return true;
}

}  // namespace plix
