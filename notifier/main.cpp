// ModemSkerryNotification: the progress and notice window the service starts in the user's
// session. The logic lives in notifier_core; this file only hosts it in a GTK window.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "notifier/notification_log.h"
#include "notifier/notifier_app.h"
#include "notifier/notifier_window.h"
#include "notifier/service_link.h"
#include "os/library.h"
#include "os/machine.h"

namespace {

constexpr const char* kTag = "wWinMain";
constexpr int kNoDisplayExitCode = 1;
constexpr const char* kApplicationId = "org.skerry.ModemSkerryNotification";

struct Host {
  notifier::ModeInfo mode;
  std::shared_ptr<notifier::NotificationLog> log;
  std::unique_ptr<notifier::GtkUiThread> ui;
  std::unique_ptr<notifier::NotifierWindow> window;
  std::unique_ptr<notifier::NotifierApp> app;
};

void onActivate(GtkApplication* application, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->app) return;  // a second activation of the same process shows nothing new
  host->window = std::make_unique<notifier::NotifierWindow>(application, host->mode);
  host->window->show();
  if (!host->window->inhibitSessionEnd())
    host->log->write(kTag, "The session manager did not take the request to keep the session");
  host->app = std::make_unique<notifier::NotifierApp>(host->mode, *host->window, *host->ui, host->log,
                                                      std::make_shared<notifier::ScmServiceLink>(*host->log));
  notifier::NotifierApp* app = host->app.get();
  host->window->onDestroyed([app] { app->OnWindowDestroyed(); });
  app->start();
}

}  // namespace

int main(int argc, char** argv) {
  Host host;
  host.log = std::make_shared<notifier::NotificationLog>();
  host.log->open(notifier::NotificationLog::folderOf(os::currentExecutablePath()));

  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(text::utf8ToWide(argv[i]));
  host.mode = notifier::ModeFromArguments(arguments);

  if (!gtk_init_check(nullptr, nullptr)) {
    const std::string display = os::environmentVariable("DISPLAY");
    host.log->write(kTag, "Cannot open the display \"%s\": no window can be shown, exiting",
                    display.empty() ? "(DISPLAY is not set)" : display.c_str());
    host.log->close();
    return kNoDisplayExitCode;
  }

  // Not unique: the service decides when an app runs; a second one must not hand its work to
  // the first through the session bus. The id lets the session manager take the inhibit;
  // without a session bus the application simply runs on its own.
  GtkApplication* application = gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
  host.ui = std::make_unique<notifier::GtkUiThread>(G_APPLICATION(application));
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &host);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  host.ui->markEnded();
  const int exitCode = status != 0 ? status : host.ui->exitCode();

  if (host.app) host.app->stop();
  host.app.reset();
  host.window.reset();
  host.ui.reset();
  g_object_unref(application);
  host.log->close();
  return exitCode;
}
