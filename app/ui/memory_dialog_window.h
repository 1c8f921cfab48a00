#pragma once
// A dialog window that keeps its controls' state in memory: the base of the
// text front end, and the window of the dialog's tests. Message boxes are
// recorded; the About box and painting only count.

#include <map>
#include <vector>

#include "app/ui/dialog_window.h"

namespace app::ui {

class MemoryDialogWindow : public DialogWindow {
 public:
  struct Control {
    std::wstring text;
    bool enabled = true;
    int range_lower = 0, range_upper = 100, position = 0;
    std::vector<std::wstring> list;
    int selection = -1;
  };
  struct MessageBox {
    std::wstring text;
    std::wstring caption;
  };
  struct Watch {
    int fd;
    std::function<void()> on_readable;
  };

  // The controls of template 102 in their initial state.
  MemoryDialogWindow();

  // Calls OnInitDialog, then run_events(), and returns end_dialog's result.
  intptr_t run_modal(DialogHandler& handler) override;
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
  IconHandle load_icon(int resource_id) override;
  void set_icon(IconHandle icon, bool big) override;
  bool is_minimized() const override;
  Size client_size() const override;
  Size system_icon_size() const override;
  void erase_icon_background() override;
  void draw_icon(int x, int y, IconHandle icon) override;
  void paint_default() override;
  bool watch_readable(int fd, std::function<void()> on_readable) override;
  // Both at once, on the caller's thread: the tests see the update's end
  // when the click returns.
  void run_in_background(std::function<void()> work, std::function<void()> done) override;
  void post(std::function<void()> task) override;

  // Inspection.
  const Control& control(int id) const;
  const std::vector<MessageBox>& message_boxes() const { return message_boxes_; }
  const std::vector<std::pair<uint32_t, std::wstring>>& system_menu() const { return system_menu_; }
  const std::vector<Watch>& watches() const { return watches_; }
  std::vector<int> progress_history() const { return progress_history_; }
  bool ended() const { return ended_; }
  int about_boxes_shown() const { return about_boxes_; }
  std::vector<uint32_t> default_system_commands() const { return default_commands_; }
  IconHandle icon(bool big) const { return big ? big_icon_ : small_icon_; }

  // Painting state, set by tests.
  bool minimized = false;
  Size client{544, 211};
  Size icon_size{32, 32};
  struct IconDraw {
    int x, y;
    IconHandle icon;
  };
  std::vector<IconDraw> icon_draws;
  int default_paints = 0;

 protected:
  // What happens between initialisation and the end of the dialog. By
  // default nothing: the dialog ends at once.
  virtual void run_events(DialogHandler& handler);

 private:
  Control& at(int id);

  std::map<int, Control> controls_;
  std::wstring caption_;
  std::vector<MessageBox> message_boxes_;
  std::vector<std::pair<uint32_t, std::wstring>> system_menu_;  // separators have command 0
  std::vector<Watch> watches_;
  std::vector<int> progress_history_;
  std::vector<uint32_t> default_commands_;
  bool ended_ = false;
  intptr_t result_ = 0;
  int about_boxes_ = 0;
  IconHandle big_icon_ = 0;
  IconHandle small_icon_ = 0;
};

}  // namespace app::ui
