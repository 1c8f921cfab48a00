/*
 * Declares the Qt implementation of app::ui::DialogWindow: every override acts on the
 * KestrelDialog that run_modal creates, and the private state holds loaded icons, the live dialog,
 * the cross-thread post target and one background worker.
 */
#pragma once
// The dialog layer on Qt 6 Widgets: template 102 as a real window, its
// events delivered to the dialog logic on the GUI thread.

#include <QIcon>
#include <QPointer>
#include <atomic>
#include <map>
#include <thread>

#include "app/ui/dialog_window.h"

class QDialog;

namespace kestrel::qt {

class KestrelDialog;

// Copying is deleted because the object owns a thread and refers to one live dialog.
class QtDialogWindow final : public app::ui::DialogWindow {
 public:
  QtDialogWindow();
  ~QtDialogWindow() override;
  QtDialogWindow(const QtDialogWindow&) = delete;
  QtDialogWindow& operator=(const QtDialogWindow&) = delete;

  // The window while run_modal runs, else null; for tests and screenshots.
  QDialog* dialog() const;

  // Blocks until the dialog ends and returns its result code; the worker is joined before it
  // returns.
  intptr_t run_modal(app::ui::DialogHandler& handler) override;
  void end_dialog(intptr_t result) override;

  void set_window_text(std::wstring_view text) override;
  std::wstring window_text() const override;

  void set_item_text(int id, std::wstring_view text) override;
  std::wstring item_text(int id) const override;
  void enable_item(int id, bool enabled) override;
  bool is_item_enabled(int id) const override;

  void set_progress_range(int id, int lower, int upper) override;
  void set_progress_pos(int id, int position) override;
  int progress_pos(int id) const override;

  void reset_list(int id) override;
  int add_list_string(int id, std::wstring_view text) override;
  int list_count(int id) const override;
  std::wstring list_text(int id, int index) const override;
  void set_list_selection(int id, int index) override;
  int list_selection(int id) const override;

  void message_box(std::wstring_view text, std::wstring_view caption) override;

  void append_system_menu_separator() override;
  void append_system_menu_item(uint32_t command, std::wstring_view text) override;
  void default_system_command(uint32_t command, intptr_t lparam) override;
  void show_about_box() override;

  app::ui::IconHandle load_icon(int resource_id) override;
  void set_icon(app::ui::IconHandle icon, bool big) override;

  bool is_minimized() const override;
  app::ui::Size client_size() const override;
  app::ui::Size system_icon_size() const override;
  void erase_icon_background() override;
  void draw_icon(int x, int y, app::ui::IconHandle icon) override;
  void paint_default() override;

  // Watches fd for reading while the dialog lives; returns false when there is no dialog or fd is
  // negative.
  bool watch_readable(int fd, std::function<void()> on_readable) override;
  // work runs on a new thread, then done runs on the GUI thread.
  void run_in_background(std::function<void()> work, std::function<void()> done) override;
  // Callable from any thread; tasks are dropped when no window is open.
  void post(std::function<void()> task) override;

 private:
  void join_worker();

  template <typename Widget>
  Widget* control(int id) const;

  // Keyed by the handle load_icon returns, which is the resource id.
  std::map<app::ui::IconHandle, QIcon> icons_;
  QPointer<KestrelDialog> dialog_;
  // Where tasks from other threads go; set while the window lives.
  std::atomic<KestrelDialog*> post_target_{nullptr};
  // Joined before each new worker, after each modal session and in the destructor.
  std::thread worker_;
};

}  // namespace kestrel::qt
