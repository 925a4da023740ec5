// What the mirror remembers from one run to the next, kept where the desktop
// keeps programs' settings (QSettings: ~/.config/plix/plix mirror.conf).
#pragma once

#include <memory>
#include <string>

#include <QSettings>
#include <QString>
#include <QStringList>

#include "effects/catalogue.hpp"
#include "live/sources.hpp"

namespace plix {

// The one store of everything the mirror remembers, read when made and, when
// changed, written back whole as it goes: short-lived, one at a time. A settings
// file that is no regular file, a link, or too large for one is never waited
// on nor replaced; it gives the defaults.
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

// Where a file chooser was last left: a folder that is there, and one of its name filters.
struct ChooserPlace {
  QString folder, filter;  // empty where nothing usable is remembered
};

// Where the file chooser of key was left, given its filters.
ChooserPlace RecallChooser(const QString& key, const QStringList& filters);

// Keeps where the file chooser of key was left.
void RememberChooser(const QString& key, const ChooserPlace& place);

// Forgets what was remembered. With thisRun, nothing of this run is remembered
// either, so that the next start begins afresh.
void ForgetRemembered(bool thisRun);

}  // namespace plix
