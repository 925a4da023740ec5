/*
 * Runs the timed photo from one poll timer, whose active state is itself the flag for counting.
 * Starting a countdown notes the clock, starts the timer and puts an event filter on the whole
 * application; each tick then works out the number from the time passed and hands it to the
 * overlay. When the time is up, the same teardown as for a cancel runs first, then the keeper
 * saves and the overlay flashes. The clipboard copy, effects view and gallery are separate
 * commands sharing the keeper and the frame loop.
 */
#include "ui/photo_booth.hpp"

#include <chrono>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "live/frame_loop.hpp"
#include "ui/effects_view.hpp"
#include "ui/gallery_window.hpp"
#include "ui/keeper.hpp"
#include "ui/overlay_widget.hpp"

namespace plix {

namespace {

// How often a running countdown looks at the clock: often enough for the numbers to change on time.
constexpr int kPollMs = 40;
// How long the flash takes to fade.
constexpr int kFlashMs = 400;

}  // namespace

// Drawn over the picture area, on the screen only: the count and the flash.
class BoothOverlay : public OverlayWidget {
 public:
  explicit BoothOverlay(QWidget* view) : OverlayWidget(view) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    flash_.setStartValue(1.0);
    flash_.setEndValue(0.0);
    flash_.setDuration(kFlashMs);
    // InQuad starts slowly, so the white holds before it drops: halfway, at 200 ms, its opacity is
    // still 1 - 0.5 * 0.5 = 0.75.
    flash_.setEasingCurve(QEasingCurve::InQuad);
    connect(&flash_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&flash_, &QVariantAnimation::finished, this, [this] { update(); });
    show();
  }

  void SetCount(int count) {
    // Poll passes a number every 40 ms, but only a change of number costs a repaint.
    if (count == count_) return;
    count_ = count;
    raise();
    update();
  }
  int count() const { return count_; }

  void Flash() {
    raise();
    // start() does nothing on an animation already running, so the stop makes a second flash begin
    // again at full white.
    flash_.stop();
    flash_.start();
  }
  bool flashing() const { return flash_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (count_ > 0) {
      // White with a dark edge, readable over any picture.
      QFont font = this->font();
      font.setBold(true);
      font.setPixelSize(height() / 2);
      const QString text = QString::number(count_);
      const QFontMetrics metrics(font);
      // addText places text by its baseline, not its top, so the ascent is added to the top of the
      // centred line.
      const QPoint at((width() - metrics.horizontalAdvance(text)) / 2,
                      (height() - metrics.height()) / 2 + metrics.ascent());
      QPainterPath path;
      path.addText(at, font, text);
      painter.setPen(QPen(QColor(0, 0, 0, 200), qMax(2, height() / 80)));
      painter.setBrush(Qt::white);
      painter.drawPath(path);
    }
    if (flashing()) {
      QColor white(Qt::white);
      white.setAlphaF(flash_.currentValue().toDouble());
      painter.fillRect(rect(), white);
    }
  }

 private:
  int count_ = 0;
  QVariantAnimation flash_;
};

PhotoBooth::PhotoBooth(QWidget* window, QWidget* view, FrameLoop& loop, Keeper& keeper)
    : QObject(window),
      window_(window),
      loop_(loop),
      keeper_(keeper),
      effectsView_(new EffectsView(view, loop)),
      overlay_(new BoothOverlay(view)),
      countdown_(new QAction(tr("Take photo in %n seconds", nullptr, kCountdownSeconds), this)),
      copy_(new QAction(tr("Copy picture"), this)),
      effects_(new QAction(tr("Effects"), this)),
      gallery_(new QAction(tr("Gallery"), this)),
      poll_(new QTimer(this)),
      clock_(SteadyMilliseconds) {
  overlay_->setObjectName(QStringLiteral("booth_overlay"));
  countdown_->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
  copy_->setShortcut(QKeySequence::Copy);
  effects_->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  gallery_->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
  connect(countdown_, &QAction::triggered, this, &PhotoBooth::StartCountdown);
  connect(copy_, &QAction::triggered, this, &PhotoBooth::CopyPicture);
  connect(effects_, &QAction::triggered, this, &PhotoBooth::OpenEffectsView);
  connect(gallery_, &QAction::triggered, this, &PhotoBooth::OpenGallery);
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, &PhotoBooth::Poll);
}

QList<QAction*> PhotoBooth::actions() const { return {countdown_, copy_, effects_, gallery_}; }

void PhotoBooth::StartCountdown() {
  if (counting()) return;
  countdownStart_ = clock_();
  // The timer must run before Poll is called: counting() reads it, and CancelCountdown returns
  // early without it. The direct call shows the 3 at once instead of one interval later.
  poll_->start();
  // On the application object the filter sees key presses for whichever widget has the focus. It
  // stays only as long as the countdown.
  qApp->installEventFilter(this);
  Poll();
}

void PhotoBooth::CancelCountdown() {
  if (!counting()) return;
  poll_->stop();
  qApp->removeEventFilter(this);
  if (overlay_) overlay_->SetCount(0);
}

bool PhotoBooth::counting() const { return poll_->isActive(); }

int PhotoBooth::count() const { return overlay_ ? overlay_->count() : 0; }

bool PhotoBooth::flashing() const { return overlay_ && overlay_->flashing(); }

void PhotoBooth::Poll() {
  using std::chrono::milliseconds;
  // Taken from the clock rather than by counting ticks, so late ticks don't lengthen the
  // countdown.
  const milliseconds left =
      milliseconds(kCountdownSeconds * 1000 - (clock_() - countdownStart_));
  // Rounded up to whole seconds: 3000 ms left gives 3999 / 1000 = 3, 2001 still gives 3, 2000
  // gives 2, and 1 gives 1. At 0 or below the photo is due.
  if (left.count() > 0) {
    // 3 for the first second, then 2, then 1.
    if (overlay_) overlay_->SetCount(static_cast<int>((left.count() + 999) / 1000));
    return;
  }
  // Stops the timer before saving, so no later tick can take a second photo, and clears the number
  // from the picture.
  CancelCountdown();
  keeper_.SavePicture();
  if (overlay_) overlay_->Flash();
}

void PhotoBooth::CopyPicture() {
  // The QImage below wraps these pixels as 8-bit blue, green, red, with step as the row length,
  // padding included. With no picture the clipboard keeps what it had.
  const cv::Mat& picture = keeper_.picture();
  if (picture.empty()) return;
  // Deep: the clipboard keeps it after the frame is gone.
  QApplication::clipboard()->setImage(
      QImage(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step), QImage::Format_BGR888)
          .convertToFormat(QImage::Format_RGB888));
}

void PhotoBooth::OpenEffectsView() {
  // The same command closes the view when it is already open.
  if (effectsView_->isVisible()) return effectsView_->Close();
  effectsView_->Open(loop_.effect());
}

GalleryWindow& PhotoBooth::gallery() {
  if (!galleryWindow_) {
    // The folders are passed as a function, so each call gets the keeper's folders of that moment.
    galleryWindow_ = new GalleryWindow(
        [this] { return std::vector<std::string>{keeper_.Folder(false), keeper_.Folder(true)}; }, window_);
  }
  return *galleryWindow_;
}

void PhotoBooth::OpenGallery() { gallery().Open(); }

bool PhotoBooth::eventFilter(QObject* watched, QEvent* event) {
  // Swallowing the key keeps Escape from also reaching the window, where it could close something
  // else. Qt allows a filter to be removed while it is running, as CancelCountdown does here.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    CancelCountdown();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace plix
