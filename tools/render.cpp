// plix-mirror-render: applies the mirror's face marker and one effect to a picture file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/frame_loop.hpp"
#include "media/one_line.hpp"
#include "media/picture_file.hpp"
#include "media/whole_file.hpp"

namespace {

const char kUsage[] =
    "usage: plix-mirror-render [--effect NAME|INDEX|none] [--faces] [--cascade FILE]\n"
    "                          [--max-pixels N] [--verbose] INPUT OUTPUT\n"
    "       plix-mirror-render --list | --help\n"
    "Circles the faces (with --faces) and applies one effect (default squeeze) to INPUT,\n"
    "writing OUTPUT in the format of its extension. The cascade defaults to plix.dat in\n"
    "the current directory. Pictures of more than N pixels (default 250000000) are\n"
    "refused; --verbose lets the libraries' own warnings through to standard error.\n";

// Where the one line of a failure goes: the real standard error, kept aside
// while the decoders' own chatter on it is discarded.
FILE* report = stderr;

// Text from the command line or the file system, quoted on one line.
std::string Quoted(const std::string& text) { return "'" + plix::EscapeForLine(text) + "'"; }

int Fail(const std::string& message) {
  std::fprintf(report, "plix-mirror-render: %s\n", message.c_str());
  return 1;
}

// The image libraries print warnings and errors of their own straight to
// standard error; every failure is reported here in one line instead. A
// sanitizer build leaves standard error alone: its reports must never vanish.
void SilenceLibraryOutput() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
#ifndef PLIX_SANITIZE
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || null < 0) return;
  FILE* kept = fdopen(saved, "w");
  if (kept == nullptr) return;
  std::fflush(stderr);
  dup2(null, STDERR_FILENO);
  close(null);
  report = kept;
#endif
}

void PrintEffects() {
  std::printf("index  name      argument  label\n");
  for (const plix::Effect& e : plix::kEffects) {
    const std::string arg = e.argument == plix::kNoArgument ? "-" : std::to_string(e.argument);
    std::printf("%-6d %-9s %-9s %s\n", e.index, e.name, arg.c_str(), e.label);
  }
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

}  // namespace

int main(int argc, char** argv) {
  int effect = plix::kDefaultEffect;
  bool faces = false, verbose = false;
  int64_t maxPixels = plix::kDefaultMaxPixels;
  std::string cascadePath = plix::kCascadeFileName;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--list") {
      PrintEffects();
      return 0;
    } else if (arg == "--faces") {
      faces = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--effect" || arg == "--cascade" || arg == "--max-pixels") {
      if (i + 1 >= argc) return Fail(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--cascade") {
        cascadePath = value;
      } else if (arg == "--max-pixels") {
        char* end = nullptr;
        errno = 0;
        maxPixels = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || maxPixels <= 0) {
          return Fail("--max-pixels needs a positive whole number, not " + Quoted(value));
        }
      } else if (value == "none") {
        effect = -1;
      } else if ((effect = plix::FindEffect(value)) < 0) {
        return Fail("unknown effect " + Quoted(value) + " (see --list)");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option " + Quoted(arg) + " (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return Fail("expected INPUT and OUTPUT (see --help)");
  if (!verbose) SilenceLibraryOutput();
  const std::string& input = files[0];
  const std::string& output = files[1];

  const std::string extension = Extension(output);
  if (extension.empty()) return Fail("cannot write " + Quoted(output) + ": no extension to choose a format");
  if (!cv::haveImageWriter(output)) {
    return Fail("cannot write " + Quoted(output) + ": unknown picture format " + Quoted(extension));
  }

  std::string why;
  std::unique_ptr<plix::Cascade> cascade;
  if (faces) {
    cascade = plix::LoadCascade(cascadePath, &why);
    if (!cascade) return Fail("cannot use cascade " + Quoted(cascadePath) + ": " + why);
  }

  cv::Mat picture = plix::ReadPicture(input, cv::IMREAD_COLOR, &why, maxPixels);
  if (picture.empty()) return Fail("cannot read " + Quoted(input) + ": " + why);

  // The same pipeline as one tick of the live view, on the picture itself.
  plix::OnePicture source(std::move(picture));
  plix::KeepLastFrame surface;
  plix::FrameLoop loop(&source, surface, cascade.get());
  loop.SetEffect(effect);
  loop.Tick();

  std::vector<uchar> bytes;
  try {
    if (!cv::imencode(extension, surface.last(), bytes)) bytes.clear();
  } catch (const cv::Exception&) {
    bytes.clear();
  }
  if (bytes.empty()) return Fail("cannot write " + Quoted(output) + ": encoding as " + Quoted(extension) + " failed");
  if (!plix::WriteWhole(output, bytes, &why)) return Fail("cannot write " + Quoted(output) + ": " + why);
  return 0;
}
