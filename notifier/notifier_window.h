#pragma once
// The GTK 3 host of the app: the small always-on-top window and its thread's loop. Only this
// file pair and main.cpp see GTK.
#include <gtk/gtk.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "notifier/notifier_mode.h"
#include "notifier/ui_thread.h"

namespace notifier {

// The window thread as GLib's default main context runs it.
class GtkUiThread : public UiThread {
 public:
  explicit GtkUiThread(GApplication* application) : application_(application) {}
  ~GtkUiThread() override;

  void setTimerHandler(TimerHandler handler) override;
  void setTimer(unsigned timerId, DWORD documentedMs) override;
  void killTimer(unsigned timerId) override;
  void post(std::function<void()> task) override;
  bool invoke(std::function<void()> task) override;
  void postQuit(int exitCode) override;

  // After the application's loop returned: refuses later work and wakes every waiter.
  void markEnded();
  int exitCode() const;

 private:
  struct TimerSource;
  struct Task;
  static gboolean onTimer(gpointer data);
  static gboolean onTask(gpointer data);
  static void freeTask(gpointer data);

  GApplication* application_;
  std::map<unsigned, guint> timers_;  // window thread only
  TimerHandler handler_;              // window thread only
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool ended_ = false;
  int exitCode_ = 0;
};

// The window: title text, progress bar (progress mode), lower line, the red warning.
class NotifierWindow : public NotifierView {
 public:
  NotifierWindow(GtkApplication* application, const ModeInfo& mode);
  ~NotifierWindow() override;

  void setTitleText(const std::wstring& text) override;
  void setLowerLine(const std::wstring& text) override;
  void setProgress(int percent) override;

  // Shows it in front, topmost, with no taskbar button.
  void show();
  // Asks the session not to end while the window is open; false when no session manager
  // takes the request (nothing else changes then).
  bool inhibitSessionEnd();
  // Called when a close request destroyed the window (not for the destruction at exit).
  void onDestroyed(std::function<void()> handler) { destroyed_ = std::move(handler); }

 private:
  static void onDestroy(GtkWidget* widget, gpointer self);

  GtkApplication* application_;
  GtkWidget* window_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* lower_ = nullptr;
  GtkWidget* progress_ = nullptr;
  guint inhibitCookie_ = 0;
  gulong destroyHandler_ = 0;
  std::function<void()> destroyed_;
};

}  // namespace notifier
