#pragma once
// The dialog layer: what the update dialog needs of a window system. The
// dialog logic (CKestrelDlg) is written once against it; the Qt program and
// the command-line program each give an implementation.
//
// Controls are addressed by the ids of the dialog template
// (app/dialog_template.h). Strings are wide, as the dialog's own are.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace app::ui {

using IconHandle = uintptr_t;  // 0: no icon

struct Size {
  int cx = 0;
  int cy = 0;
};

// Notification codes of OnCommand.
enum class CommandCode {
  kButtonClicked,    // push button pressed
  kSelectionChange,  // the selection of a drop-down list changed
};

// The events a dialog receives. The window calls these on its own thread.
class DialogHandler {
 public:
  // Called once, after the controls exist and before the window shows.
  virtual bool OnInitDialog() = 0;
  // A control's notification; returns whether the dialog handled it.
  virtual bool OnCommand(int control_id, CommandCode code) = 0;
  virtual void OnSysCommand(uint32_t command, intptr_t lparam) = 0;
  virtual void OnPaint() = 0;
  virtual IconHandle OnQueryDragIcon() = 0;
  // The user asked to close the window (close button, Alt+F4, Escape).
  virtual void OnClose() = 0;
  virtual bool OnDeviceChange(uint32_t event, uintptr_t data) = 0;

 protected:
  ~DialogHandler() = default;
};

class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // Creates the controls of template 102, calls handler.OnInitDialog(), then
  // delivers events to the handler until end_dialog(). Returns end_dialog's
  // result.
  virtual intptr_t run_modal(DialogHandler& handler) = 0;
  // Ends the modal loop; the window closes.
  virtual void end_dialog(intptr_t result) = 0;

  // Window caption.
  virtual void set_window_text(std::wstring_view text) = 0;
  virtual std::wstring window_text() const = 0;

  // Text of a label, button or edit.
  virtual void set_item_text(int id, std::wstring_view text) = 0;
  virtual std::wstring item_text(int id) const = 0;
  virtual void enable_item(int id, bool enabled) = 0;
  virtual bool is_item_enabled(int id) const = 0;

  // Progress bar. A new position shows at once, also while a handler runs.
  virtual void set_progress_range(int id, int lower, int upper) = 0;
  virtual void set_progress_pos(int id, int position) = 0;
  virtual int progress_pos(int id) const = 0;

  // Drop-down list. Indexes from 0; -1 means no selection.
  virtual void reset_list(int id) = 0;
  virtual int add_list_string(int id, std::wstring_view text) = 0;  // returns its index
  virtual int list_count(int id) const = 0;
  virtual std::wstring list_text(int id, int index) const = 0;
  virtual void set_list_selection(int id, int index) = 0;
  virtual int list_selection(int id) const = 0;

  // A modal message box with one OK button; returns when it is closed.
  virtual void message_box(std::wstring_view text, std::wstring_view caption) = 0;

  // System menu (or the front end's equivalent of it).
  virtual void append_system_menu_separator() = 0;
  virtual void append_system_menu_item(uint32_t command, std::wstring_view text) = 0;
  // What the window system does with a command the dialog does not handle.
  virtual void default_system_command(uint32_t command, intptr_t lparam) = 0;
  // Runs the About box (template 100) modally.
  virtual void show_about_box() = 0;

  // Icons.
  virtual IconHandle load_icon(int resource_id) = 0;
  virtual void set_icon(IconHandle icon, bool big) = 0;

  // Painting, called from OnPaint only.
  virtual bool is_minimized() const = 0;
  virtual Size client_size() const = 0;
  virtual Size system_icon_size() const = 0;
  virtual void erase_icon_background() = 0;
  virtual void draw_icon(int x, int y, IconHandle icon) = 0;
  virtual void paint_default() = 0;

  // Runs `work` on a thread of its own, so that the window keeps painting
  // and answering meanwhile, then `done` on the dialog's thread. One piece of
  // work at a time. A window without threads may run both at once.
  virtual void run_in_background(std::function<void()> work, std::function<void()> done) = 0;
  // Calls `task` on the dialog's thread, after the events already waiting;
  // callable from any thread. Tasks posted after the window closed are dropped.
  virtual void post(std::function<void()> task) = 0;

  // Calls on_readable on the dialog's thread whenever fd has data to read,
  // for as long as the window lives. Returns false when the window cannot
  // watch descriptors.
  virtual bool watch_readable(int fd, std::function<void()> on_readable) = 0;
};

}  // namespace app::ui
