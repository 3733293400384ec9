// The window "main": a GTK window holding the web view that shows the embedded page
// under our own scheme, with the bridge, the content security policy and the
// navigation rules in place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/bridge/bridge.h"

namespace tov::shell {

struct WindowOptions {
  // Driven by WebKitWebDriver: the web context accepts the automation session and the
  // view starts on about:blank, so that the page's start-up calls don't race the
  // driver's first navigation.
  bool automation = false;
  // The web view's own storage (local storage must last across runs) and cache; empty
  // keeps nothing on disk.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  // The policy sent with every page file.
  std::string content_security_policy;
  // OpenGL is drawn by the CPU here: the web view paints without compositing.
  bool software_gl = false;
  // The window's icons, smallest first (owned by the caller, kept for the process).
  std::vector<GdkPixbuf*> icons;
};

class MainWindow {
 public:
  explicit MainWindow(const WindowOptions& options);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  Bridge& bridge() { return *bridge_; }

  // Brings the window back from the taskbar and gives it the focus; the token is the
  // desktop's activation token of the launch that asked (may be empty).
  void present(const std::string& activation_token);

 private:
  GtkWindow* window_;
  WebKitWebView* view_;
  std::unique_ptr<Bridge> bridge_;
  bool automation_;
};

}  // namespace tov::shell
