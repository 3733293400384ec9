// The dialogs' callbacks and what they hold are freed whichever way a dialog ends, and a
// lock's cancel answers every open dialog. Needs a display: without one (ctest's own run)
// these are skipped, and the build's "dialogs under Xvfb" test runs them on one.
#include "shell/dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tov::shell {
namespace {

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool display = gtk_init_check(nullptr, nullptr);
    if (!display) GTEST_SKIP() << "no display";
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show(GTK_WIDGET(window_));
    settle();
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    settle();
  }

  static void settle() {
    for (int i = 0; i < 50; i++)
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  // Shows one dialog of each kind. Each callback holds `held` and counts into `answers`
  // what it was answered: "message", "false", "nullopt" or a path.
  void show_each(const std::shared_ptr<int>& held) {
    MessageDialogOptions message;
    message.title = "Couldn't delete clients";
    message.text = "No.";
    message.kind = MessageKind::Error;
    show_message(window_, message, [this, held] { answers_.push_back("message"); });
    MessageDialogOptions confirm = message;
    confirm.title = "Delete client";
    confirm.kind = MessageKind::Warning;
    show_confirmation(window_, confirm,
                      [this, held](bool ok) { answers_.push_back(ok ? "true" : "false"); });
    auto path = [this, held](Result<std::optional<std::string>> p) {
      answers_.push_back(!p ? "error" : *p ? **p : "nullopt");
    };
    FileDialogOptions file;
    file.default_path = "backup.tovarellebackup";
    choose_file_to_save(window_, file, path);
    choose_file_to_open(window_, FileDialogOptions(), path);
    settle();
  }

  GtkWindow* window_ = nullptr;
  std::vector<std::string> answers_;
};

TEST_F(Dialogs, ClosingTheWindowFreesEachOpenDialogsCallbackUnanswered) {
  auto held = std::make_shared<int>();
  show_each(held);
  EXPECT_EQ(held.use_count(), 5);  // one per open dialog
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  settle();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(answers_.empty());
}

TEST_F(Dialogs, ALockAnswersEachOpenDialogAsCancelled) {
  auto held = std::make_shared<int>();
  show_each(held);
  cancel_open_dialogs();
  settle();
  EXPECT_EQ(answers_, (std::vector<std::string>{"message", "false", "nullopt", "nullopt"}));
  EXPECT_EQ(held.use_count(), 1);
  cancel_open_dialogs();  // nothing left to answer
  EXPECT_EQ(answers_.size(), 4u);
}

}  // namespace
}  // namespace tov::shell
