// What the mirror remembers from one run to the next, kept where the desktop
// keeps programs' settings (QSettings: ~/.config/plix/plix mirror.conf).
#pragma once

#include <memory>
#include <string>

#include <QSettings>

#include "effects/catalogue.hpp"
#include "live/sources.hpp"

namespace plix {

// The one store of everything the mirror remembers.
std::unique_ptr<QSettings> MirrorSettings();

struct Remembered {
  std::string source;   // as LiveSource::Open takes it; empty when none is remembered
  int effect = kDefaultEffect;
  bool mirror = false;
  bool followFace = false;  // "Follow the face"
  std::string saveDir;  // empty for the desktop's pictures and videos folders
  bool sound = true;    // "Record sound"
};

// What the last run left; the defaults where it left nothing usable.
Remembered Recall();

// Keeps what a run leaves for the next, unless this run's settings were reset.
void Remember(const Remembered& remembered);

// What a camera opens with: the format last chosen for it while it still
// offers that one, else DefaultCameraFormat of what it offers.
CameraFormat CameraFormatFor(const Camera& camera);

// Remembers format as the one chosen for camera.
void RememberCameraFormat(const Camera& camera, const CameraFormat& format);

// Forgets what was remembered. With thisRun, nothing of this run is remembered
// either, so that the next start begins afresh.
void ForgetRemembered(bool thisRun);

}  // namespace plix
