// plix-mirror-render: the mirror's face marker and one effect applied to a
// picture, a video or every picture of a folder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <opencv2/imgcodecs.hpp>

#include "detect/cascade_paths.hpp"
#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/frame_loop.hpp"
#include "live/sources.hpp"
#include "media/file_path.hpp"
#include "media/library_messages.hpp"
#include "media/one_line.hpp"
#include "media/picture_file.hpp"
#include "media/video_file.hpp"
#include "media/whole_file.hpp"
#include "tools/progress.hpp"
#include "tools/render_video.hpp"

namespace plix {
namespace {

const char kVersion[] = "plix-mirror-render 1.0";

// What the command line asks for.
struct Settings {
  int effect = kDefaultEffect;
  bool faces = false;
  std::string cascade;  // empty: plix.dat here, else beside the program
  bool mirror = false;
  bool lossless = false;
  unsigned jobs = 0;  // 0: one per core
  bool quiet = false;
  bool list = false;
  int64_t maxPixels = kDefaultMaxPixels;
  bool verbose = false;
  std::string input, output;
};

int Fail(const std::string& message) {
  std::fprintf(OwnMessages(), "plix-mirror-render: %s\n", message.c_str());
  return 1;
}

std::string Quoted(const std::string& path) { return "'" + EscapeForLine(path) + "'"; }

void PrintEffects() {
  std::printf("index  name      argument  label\n");
  for (const Effect& e : kEffects) {
    const std::string arg = e.argument == kNoArgument ? "-" : std::to_string(e.argument);
    std::printf("%-6d %-9s %-9s %s\n", e.index, e.name, arg.c_str(), e.label);
  }
}

// Parses the command line into *settings; a status to exit with when the
// program should stop here (help, version, or a bad command line), else -1.
int Parse(int argc, char** argv, Settings* settings) {
  CLI::App app(
      "Circles the faces (with --faces) and applies one effect (default squeeze) to INPUT:\n"
      "a picture, written to OUTPUT in the format of its extension; a video, written to\n"
      "OUTPUT (.mp4, .mkv, .avi) with its sound; or a folder, whose pictures are written\n"
      "under the same names into the folder OUTPUT.",
      "plix-mirror-render");
  std::string effect = kEffects[kDefaultEffect].name;
  app.add_option("--effect", effect, "effect name or index (see --list), or none")->type_name("NAME|INDEX|none");
  app.add_flag("--faces", settings->faces, "circle the faces before the effect");
  app.add_option("--cascade", settings->cascade, "face cascade (default: plix.dat here, else beside the program)")
      ->type_name("FILE");
  app.add_flag("--mirror", settings->mirror, "flip the picture left to right first, as a mirror shows it");
  app.add_flag("--lossless", settings->lossless, "videos: keep every pixel exactly (FFV1 in .mkv)");
  app.add_option("--jobs", settings->jobs, "folders: pictures rendered at once (default: one per core)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
  app.add_flag("--quiet", settings->quiet, "no progress line");
  app.add_option("--max-pixels", settings->maxPixels, "refuse pictures of more pixels (default 250000000)")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  app.add_flag("--verbose", settings->verbose, "let the libraries' own warnings through to standard error");
  app.add_flag("--list", settings->list, "list the effects and exit");
  app.set_version_flag("--version", kVersion);
  app.add_option("INPUT", settings->input, "picture, video or folder")->type_name("");
  app.add_option("OUTPUT", settings->output, "picture, video or folder to write")->type_name("");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << kVersion << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return Fail(EscapeForLine(e.what()) + " (see --help)");
  }
  if (effect == "none") {
    settings->effect = -1;
  } else if ((settings->effect = FindEffect(effect)) < 0) {
    return Fail("unknown effect " + Quoted(effect) + " (see --list)");
  }
  if (settings->list) return -1;
  if (settings->input.empty() || settings->output.empty()) return Fail("expected INPUT and OUTPUT (see --help)");
  return -1;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first of the cascade's usual places that holds a file: here, else beside the program.
std::string DefaultCascade() {
  for (const std::string& path : CascadePaths()) {
    if (IsFile(path)) return path;
  }
  return kCascadeFileName;
}

// Renders one picture file into another; false, with the message, on failure.
bool RenderPicture(const TickSettings& tick, int64_t maxPixels, const std::string& input, const std::string& output,
                   std::string* message) {
  const std::string extension = FileExtension(output);
  if (extension.empty()) {
    *message = "cannot write " + Quoted(output) + ": no extension to choose a format";
    return false;
  }
  if (!cv::haveImageWriter(output)) {
    *message = "cannot write " + Quoted(output) + ": unknown picture format " + Quoted(extension);
    return false;
  }
  std::string why;
  cv::Mat picture = ReadPicture(input, cv::IMREAD_COLOR, &why, maxPixels);
  if (picture.empty()) {
    *message = "cannot read " + Quoted(input) + ": " + why;
    return false;
  }
  // The same pipeline as one tick of the live view.
  OnePicture source(std::move(picture));
  KeepLastFrame surface;
  FrameLoop loop(&source, surface, tick.cascade);
  tick.Configure(loop);
  loop.Tick();

  std::vector<uchar> bytes;
  try {
    if (!cv::imencode(extension, surface.last(), bytes)) bytes.clear();
  } catch (const cv::Exception&) {
    bytes.clear();
  }
  if (bytes.empty()) {
    *message = "cannot write " + Quoted(output) + ": encoding as " + EscapeForLine(extension) + " failed";
    return false;
  }
  if (!WriteWhole(output, bytes, &why)) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  return true;
}

// Every picture file directly inside the input folder, rendered into the
// output folder under the same name by `jobs` threads; each failure is one
// line. Status 1 when any failed.
int RenderFolder(const Settings& settings, const TickSettings& tick, Progress& progress) {
  const std::string from = settings.input.back() == '/' ? settings.input : settings.input + "/";
  const std::string to = settings.output.back() == '/' ? settings.output : settings.output + "/";
  std::vector<std::string> names;
  DIR* dir = opendir(settings.input.c_str());
  if (dir == nullptr) return Fail("cannot read " + Quoted(settings.input) + ": " + std::strerror(errno));
  while (const dirent* entry = readdir(dir)) {
    // Hidden files are left alone, among them any render's temporary files.
    if (entry->d_name[0] != '.' && IsFile(from + entry->d_name)) names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  if (mkdir(settings.output.c_str(), 0777) != 0 && errno != EEXIST) {
    return Fail("cannot write " + Quoted(settings.output) + ": " + std::strerror(errno));
  }
  if (!IsFolder(settings.output)) return Fail("cannot write " + Quoted(settings.output) + ": not a folder");

  progress.SetTotal(static_cast<int64_t>(names.size()));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t i; (i = next++) < names.size();) {
      std::string message;
      if (!RenderPicture(tick, settings.maxPixels, from + names[i], to + names[i], &message)) {
        progress.Say("plix-mirror-render: " + message);
        failed = true;
      }
      progress.Add();
    }
  };
  const unsigned jobs = settings.jobs > 0 ? settings.jobs : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned j = 1; j < std::min<size_t>(jobs, names.size()); ++j) workers.emplace_back(work);
  work();
  for (std::thread& t : workers) t.join();
  progress.Finish();
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace plix

int main(int argc, char** argv) {
  using namespace plix;
  const bool terminal = isatty(STDERR_FILENO) == 1;
  Settings settings;
  const int stop = Parse(argc, argv, &settings);
  if (stop >= 0) return stop;
  if (!settings.verbose) HideLibraryMessages();
  if (settings.list) {
    PrintEffects();
    return 0;
  }

  std::unique_ptr<Cascade> cascade;
  if (settings.faces) {
    const std::string path = settings.cascade.empty() ? DefaultCascade() : settings.cascade;
    std::string why;
    cascade = LoadCascade(path, &why);
    if (!cascade) return Fail("cannot use cascade " + Quoted(path) + ": " + why);
  }
  const TickSettings tick{settings.effect, cascade.get(), settings.mirror};
  RemoveTemporariesOnSignal();

  const bool shown = terminal && !settings.quiet;
  if (IsFolder(settings.input)) {
    Progress progress(OwnMessages(), shown, "files");
    return RenderFolder(settings, tick, progress);
  }
  if (IsVideoPath(settings.output)) {
    Progress progress(OwnMessages(), shown, "frames");
    std::string message;
    if (!RenderVideo(settings.input, settings.output, tick, settings.lossless, settings.maxPixels, progress,
                     &message)) {
      return Fail(message);
    }
    return 0;
  }
  std::string message;
  if (!RenderPicture(tick, settings.maxPixels, settings.input, settings.output, &message)) return Fail(message);
  return 0;
}
