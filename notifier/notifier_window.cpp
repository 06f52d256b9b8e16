/*
 * Runs the app on GTK 3. GtkUiThread maps UiThread onto GLib's default main loop: timers become
 * repeating timeout sources keyed by id, posted work becomes one-shot idle sources, and invoke
 * waits on a condition variable. All three share lock_ and ended_, which stops new work once the
 * loop is ending and wakes any waiter. NotifierWindow builds the undecorated fixed-layout popup
 * from a ModeInfo and places it bottom right above the work area. It clears its widget pointers
 * when GTK destroys the window, so the setters become no-ops afterwards.
 */
#include "notifier/notifier_window.h"

#include <algorithm>
#include <limits>

#include "common/text_conversion.h"
#include "os/clock.h"

namespace notifier {

// ---- the window's thread ----

struct GtkUiThread::TimerSource {
  // Heap-allocated per timer and handed to GLib. It is deleted by the destroy notify when its
  // source is removed, not by the callback.
  GtkUiThread* owner;
  unsigned timerId;
};

// One posted body. freeTask deletes it after its idle source has run once.
struct GtkUiThread::Task {
  GtkUiThread* owner;
  std::function<void()> body;
};

// Removing each source runs its destroy notify, which frees its TimerSource. markEnded then wakes
// any thread still blocked in invoke.
GtkUiThread::~GtkUiThread() {
  for (const auto& [id, source] : timers_) g_source_remove(source);
  timers_.clear();
  markEnded();
}

void GtkUiThread::setTimerHandler(TimerHandler handler) { handler_ = std::move(handler); }

gboolean GtkUiThread::onTimer(gpointer data) {
  auto* source = static_cast<TimerSource*>(data);
  GtkUiThread* owner = source->owner;
  const unsigned timerId = source->timerId;
  // A window timer repeats until killed; the handler may kill or restart it (which frees
  // `source`), so nothing of it is read after the call.
  if (owner->handler_) owner->handler_(timerId);
  // Returning CONTINUE keeps the timeout firing at its interval until killTimer removes it, as a
  // window timer does.
  return G_SOURCE_CONTINUE;
}

void GtkUiThread::setTimer(unsigned timerId, DWORD documentedMs) {
  // Killing first makes setting a running id restart it with the new period instead of adding a
  // second source.
  killTimer(timerId);
  // Example: 5000 documented ms at scale 0.01 gives 50 ms. A result of 0 is raised to 1, and a
  // result above guint's range is capped on the next line.
  const std::uint64_t real = std::max<std::uint64_t>(1, os::scaledMilliseconds(documentedMs));
  const guint interval = static_cast<guint>(std::min<std::uint64_t>(real, std::numeric_limits<guint>::max()));
  auto* source = new TimerSource{this, timerId};
  // The GLib source id is stored under the caller's timer id. The lambda is the destroy notify
  // that owns the TimerSource.
  timers_[timerId] = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &GtkUiThread::onTimer, source,
                                        [](gpointer data) { delete static_cast<TimerSource*>(data); });
}

void GtkUiThread::killTimer(unsigned timerId) {
  auto it = timers_.find(timerId);
  // An id that was never set, or was already killed, is ignored.
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

// ended_ is read under lock_, so a task queued before postQuit or markEnded is skipped rather than
// run after the end. REMOVE makes each task run at most once.
gboolean GtkUiThread::onTask(gpointer data) {
  auto* task = static_cast<Task*>(data);
  bool ended;
  {
    std::lock_guard<std::mutex> guard(task->owner->lock_);
    ended = task->owner->ended_;
  }
  if (!ended && task->body) task->body();
  return G_SOURCE_REMOVE;
}

void GtkUiThread::freeTask(gpointer data) { delete static_cast<Task*>(data); }

void GtkUiThread::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Once ended, the task is dropped and never queued.
    if (ended_) return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, &GtkUiThread::onTask, new Task{this, std::move(task)}, &GtkUiThread::freeTask);
}

bool GtkUiThread::invoke(std::function<void()> task) {
  // done is shared with the posted lambda because invoke may return on ended_ while that lambda is
  // still queued. The lambda must not outlive the flag it sets.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (ended_) return false;
  }
  post([this, done, task = std::move(task)] {
    task();
    // done is set under lock_ so the waiter's predicate cannot miss it between its check and its
    // wait.
    std::lock_guard<std::mutex> guard(lock_);
    *done = true;
    wake_.notify_all();
  });
  std::unique_lock<std::mutex> guard(lock_);
  wake_.wait(guard, [&] { return *done || ended_; });
  // False when the loop ended before the task ran. The task must not be invoked from the window
  // thread, whose loop would then never run it.
  return *done;
}

void GtkUiThread::postQuit(int exitCode) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first call records an exit code. Later calls, and calls after markEnded, change
    // nothing.
    if (ended_) return;
    exitCode_ = exitCode;
    ended_ = true;
    wake_.notify_all();
  }
  // Called outside lock_; the loop actually stops once the current work returns.
  g_application_quit(application_);
}

void GtkUiThread::markEnded() {
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  wake_.notify_all();
}

int GtkUiThread::exitCode() const {
  std::lock_guard<std::mutex> guard(lock_);
  return exitCode_;
}

// ---- the window ----

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 150;
// Used when the monitor reports no work area, or one that extends below the screen.
constexpr int kDefaultTaskbarHeight = 40;

// Colours as the window draws them: static texts on (254, 254, 255), the warning in red.
constexpr const char* kStyle =
    "window.skerry-notification { background-color: rgb(254,254,255); border: 1px solid rgb(160,160,160); }"
    "label.skerry-warning { color: rgb(255,0,0); font-size: 12px; }"
    "progressbar.skerry-progress trough, progressbar.skerry-progress progress { min-height: 18px; }";

// The text is converted to UTF-8 and the label is fixed at width by 20 pixels. Centred labels get
// xalign 0.5, the others 0.0.
GtkWidget* placeLabel(GtkFixed* fixed, const std::wstring& text, int x, int y, int width, bool centred) {
  GtkWidget* label = gtk_label_new(text::wideToUtf8(text).c_str());
  gtk_widget_set_size_request(label, width, 20);
  if (centred) gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_xalign(GTK_LABEL(label), centred ? 0.5f : 0.0f);
  gtk_fixed_put(fixed, label, x, y);
  return label;
}

void addClass(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

}  // namespace

NotifierWindow::NotifierWindow(GtkApplication* application, const ModeInfo& mode) : application_(application) {
  GtkCssProvider* css = gtk_css_provider_new();
  // The provider applies to every widget on the default screen at application priority; the
  // classes added below select its rules.
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  window_ = gtk_application_window_new(application);
  addClass(window_, "skerry-notification");
  gtk_window_set_title(GTK_WINDOW(window_), text::wideToUtf8(kWindowTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  gtk_widget_set_size_request(window_, kWidth, kHeight);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);  // a popup with a border
  gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);  // no Close command
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window_), fixed);
  GtkFixed* place = GTK_FIXED(fixed);

  title_ = placeLabel(place, mode.titleText, 26, 25, 340, true);
  // Thermal mode shows two warning lines at y 60 and 90; every other mode shows the single
  // do-not-sleep line at y 50.
  if (mode.mode == NotifierMode::kThermal) {
    addClass(placeLabel(place, kThermalCautionText, 45, 60, 330, false), "skerry-warning");
    addClass(placeLabel(place, kThermalRetryText, 110, 90, 260, false), "skerry-warning");
  } else {
    addClass(placeLabel(place, kDoNotSleepText, 26, 50, 360, false), "skerry-warning");
  }
  if (mode.mode == NotifierMode::kProgress) {
    progress_ = gtk_progress_bar_new();
    addClass(progress_, "skerry-progress");
    gtk_widget_set_size_request(progress_, 350, 20);
    gtk_fixed_put(place, progress_, 21, 85);
  }
  // The lower line sits at y 120 whenever something occupies the band around y 85–90 (the progress
  // bar or the second thermal line); otherwise it moves up to 90.
  const bool lowLine = mode.mode == NotifierMode::kProgress || mode.mode == NotifierMode::kThermal;
  lower_ = placeLabel(place, mode.lowerLine, 26, lowLine ? 120 : 90, 340, true);

  // Bottom right, one pixel inside the screen's right edge and above the work area.
  GdkDisplay* display = gdk_display_get_default();
  // The primary monitor is used if there is one, else the first monitor. With neither, the window
  // keeps the default position.
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle screen{}, work{};
    gdk_monitor_get_geometry(monitor, &screen);
    gdk_monitor_get_workarea(monitor, &work);
    // Example: a 1920x1080 screen at 0,0 with a work area 1040 high at y 0 gives taskbar 40. The
    // window then goes to x 1920-401=1519 and y 1080-40-151=889.
    int taskbar = screen.height - (work.y + work.height);
    if (work.height <= 0 || taskbar < 0) taskbar = kDefaultTaskbarHeight;
    gtk_window_move(GTK_WINDOW(window_), screen.x + screen.width - (kWidth + 1),
                    screen.y + screen.height - taskbar - (kHeight + 1));
  }
  // The handler id is kept so the destructor can disconnect it first. A window torn down at exit
  // then never calls destroyed_.
  destroyHandler_ = g_signal_connect(window_, "destroy", G_CALLBACK(&NotifierWindow::onDestroy), this);
}

NotifierWindow::~NotifierWindow() {
  // A cookie is non-zero only after a successful inhibitSessionEnd.
  if (inhibitCookie_ != 0) gtk_application_uninhibit(application_, inhibitCookie_);
  if (window_) {
    g_signal_handler_disconnect(window_, destroyHandler_);
    gtk_widget_destroy(window_);
  }
}

void NotifierWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<NotifierWindow*>(self);
  // GTK has already destroyed the widgets. Nulling the pointers turns every later setter, show and
  // inhibitSessionEnd into a no-op.
  window->window_ = nullptr;
  window->title_ = window->lower_ = window->progress_ = nullptr;
  if (window->destroyed_) window->destroyed_();
}

void NotifierWindow::setTitleText(const std::wstring& text) {
  if (title_) gtk_label_set_text(GTK_LABEL(title_), text::wideToUtf8(text).c_str());
}

void NotifierWindow::setLowerLine(const std::wstring& text) {
  if (lower_) gtk_label_set_text(GTK_LABEL(lower_), text::wideToUtf8(text).c_str());
}

void NotifierWindow::setProgress(int percent) {
  // Example: 150 becomes 1.0 and -5 becomes 0.0. In modes without a bar, progress_ stays null and
  // nothing happens.
  if (progress_) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), std::clamp(percent, 0, 100) / 100.0);
}

void NotifierWindow::show() {
  if (!window_) return;
  gtk_widget_show_all(window_);
  // Keep-above is set again after showing, then present raises the window and asks for focus.
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_window_present(GTK_WINDOW(window_));
}

bool NotifierWindow::inhibitSessionEnd() {
  if (!window_) return false;
  inhibitCookie_ = gtk_application_inhibit(
      application_, GTK_WINDOW(window_),
      static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_LOGOUT | GTK_APPLICATION_INHIBIT_SUSPEND),
      text::wideToUtf8(kDoNotSleepText).c_str());
  // A cookie of 0 means the request was refused; inhibitCookie_ then stays 0 and the destructor
  // skips the uninhibit.
  return inhibitCookie_ != 0;
}

}  // namespace notifier
