// plix-mirror-render: the mirror's face marker and one effect applied to a
// picture, a video or every picture of a folder.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "base/file_path.hpp"
#include "base/one_line.hpp"
#include "base/version.hpp"
#include "base/whole_file.hpp"
#include "detect/cascade.hpp"
#include "detect/cascade_paths.hpp"
#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "media/containers.hpp"
#include "media/library_messages.hpp"
#include "media/picture_file.hpp"
#include "pipeline/render_frame.hpp"
#include "tools/progress.hpp"
#include "tools/render_pictures.hpp"
#include "tools/render_video.hpp"

namespace plix {
namespace {

const std::string kVersionLine = std::string("plix-mirror-render ") + kVersion;

// Exit statuses besides 0, as the field's tools use them; an interruption
// ends the process with 128 + the signal's number (130, 143).
constexpr int kFailed = 1;  // bad input, or a file that could not be read or written
constexpr int kBadCommandLine = 2;

// What --arg may be: every argument in the catalogue is a length in pixels
// (a block, a band, a waist, the step of the noise's grid).
constexpr int kSmallestArgument = 1;
constexpr int kLargestArgument = 1000;

// What the command line asks for.
struct Settings {
  int effect = kDefaultEffect;
  int argument = kNoArgument;  // the effect's: the catalogue's unless --arg gives another
  bool faces = false;
  std::string cascade;  // empty: plix.dat here, else beside the program
  bool mirror = false;
  bool followFace = false;
  bool lossless = false;
  unsigned jobs = 0;  // 0: one per core
  bool quiet = false;
  bool list = false;
  int64_t maxPixels = kDefaultMaxPixels;
  bool verbose = false;
  std::string input, output;
};

int Fail(const std::string& message, int status = kFailed) {
  std::fprintf(OwnMessages(), "plix-mirror-render: %s\n", message.c_str());
  return status;
}

// The names --effect takes, each with its effect's index: the catalogue's
// names and indices, and none.
std::vector<std::pair<std::string, int>> EffectChoices() {
  std::vector<std::pair<std::string, int>> choices;
  for (const Effect& e : kEffects) choices.emplace_back(e.name, e.index);
  for (const Effect& e : kEffects) choices.emplace_back(std::to_string(e.index), e.index);
  choices.emplace_back("none", -1);
  return choices;
}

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
  const std::vector<std::pair<std::string, int>> choices = EffectChoices();
  std::string effect = kEffects[kDefaultEffect].name;
  app.add_option("--effect", effect, "effect name or index (see --list), or none")
      ->check(CLI::IsMember(choices).description(""))
      ->type_name("NAME|INDEX|none");
  const CLI::Option* argument =
      app.add_option("--arg", settings->argument, "another argument for an effect that takes one (see --list)")
          ->check(CLI::Range(kSmallestArgument, kLargestArgument))
          ->type_name("N");
  app.add_flag("--faces", settings->faces, "circle the faces before the effect");
  app.add_option("--cascade", settings->cascade, "face cascade (default: plix.dat here, else beside the program)")
      ->type_name("FILE");
  app.add_flag("--mirror", settings->mirror, "flip the picture left to right first, as a mirror shows it");
  app.add_flag("--follow-face", settings->followFace,
               "convex, concave, swirl: centre on the largest face (with --faces), else on the picture's centre");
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
  app.set_version_flag("--version", kVersionLine);
  app.add_option("INPUT", settings->input, "picture, video or folder")->type_name("");
  app.add_option("OUTPUT", settings->output, "picture, video or folder to write")->type_name("");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << kVersionLine << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return Fail(EscapeForLine(e.what()) + " (see --help)", kBadCommandLine);
  }
  for (const auto& [name, index] : choices) {
    if (name == effect) settings->effect = index;
  }
  const bool hasArgument = settings->effect >= 0 && kEffects[settings->effect].argument != kNoArgument;
  if (argument->count() > 0 && !hasArgument) {
    return Fail("--arg: the effect " + Quoted(effect) + " takes no argument (see --list)", kBadCommandLine);
  }
  if (argument->count() == 0 && hasArgument) settings->argument = kEffects[settings->effect].argument;
  if (settings->list) return -1;
  if (settings->input.empty() || settings->output.empty()) {
    return Fail("expected INPUT and OUTPUT (see --help)", kBadCommandLine);
  }
  return -1;
}

// The first of the cascade's usual places that holds a file: here, beside the program, installed.
std::string DefaultCascade() {
  std::string why;
  for (const std::string& path : CascadePaths()) {
    if (IsRegularFile(path, &why)) return path;
  }
  return kCascadeFileName;
}

}  // namespace
}  // namespace plix

int main(int argc, char** argv) {
  using namespace plix;
  // First of all: from the start, an interruption ends the process only as documented.
  RemoveTemporariesOnSignal();
  const bool terminal = isatty(STDERR_FILENO) == 1;
  Settings settings;
  const int stop = Parse(argc, argv, &settings);
  if (stop >= 0) return stop;
  if (!settings.verbose) HideLibraryMessages();
  if (settings.list) {
    PrintEffects();
    return 0;
  }

  // The input's own faults are told before any of the output's.
  struct stat input {};
  if (stat(settings.input.c_str(), &input) != 0) {
    return Fail("cannot read " + Quoted(settings.input) + ": " + std::strerror(errno));
  }
  std::unique_ptr<Cascade> cascade;
  if (settings.faces) {
    const std::string path = settings.cascade.empty() ? DefaultCascade() : settings.cascade;
    std::string why;
    cascade = LoadCascade(path, &why);
    if (!cascade) return Fail("cannot use cascade " + Quoted(path) + ": " + why);
  }
  const FrameStyle style{settings.effect, settings.argument, settings.mirror, cascade.get(), settings.followFace};

  const bool shown = terminal && !settings.quiet;
  if (S_ISDIR(input.st_mode)) {
    Progress progress(OwnMessages(), shown, "files");
    const FolderRender folder{settings.input, settings.output, settings.jobs, settings.maxPixels, settings.verbose};
    std::string message;
    if (RenderFolder(folder, style, progress, &message)) return 0;
    // A picture that failed was told on its own line already.
    if (!message.empty()) Fail(message);
    return kFailed;
  }
  if (IsVideoPath(settings.output)) {
    Progress progress(OwnMessages(), shown, "frames");
    std::string message;
    if (!RenderVideo(settings.input, settings.output, style, settings.lossless, settings.maxPixels, progress,
                     &message)) {
      return Fail(message);
    }
    return 0;
  }
  std::string message;
  if (!RenderPicture(style, settings.maxPixels, settings.input, settings.output, &message)) return Fail(message);
  return 0;
}
