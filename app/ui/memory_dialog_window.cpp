/*
 * Keeps each addressed control of the main dialog template in a map keyed by id. The setters and
 * getters act only on that map, and an unknown id throws std::out_of_range. Message boxes, system
 * menu entries, progress positions, default commands and descriptor watches are recorded for
 * inspection. Background work and posted tasks run at once on the caller's thread.
 */
#include "app/ui/memory_dialog_window.h"

#include <stdexcept>

#include "app/dialog_template.h"

namespace app::ui {

MemoryDialogWindow::MemoryDialogWindow() {
  const DialogTemplate& dialog = main_dialog_template();
  caption_ = dialog.caption;
  for (const ControlTemplate& t : dialog.controls) {
    // Only ids that find_control resolves get an entry; other template controls have none, so at()
    // throws for them.
    if (find_control(dialog, t.id) == nullptr)
      continue;  // unaddressed labels
    Control& c = controls_[t.id];
    c.text = t.text;
    c.enabled = !t.disabled;
  }
}

intptr_t MemoryDialogWindow::run_modal(DialogHandler& handler) {
  ended_ = false;
  handler.OnInitDialog();
  // A handler that calls end_dialog inside OnInitDialog skips run_events; if no call to end_dialog
  // is made, the last stored result, initially 0, is returned.
  if (!ended_)
    run_events(handler);
  return result_;
}

void MemoryDialogWindow::run_events(DialogHandler&) {}

void MemoryDialogWindow::end_dialog(intptr_t result) {
  ended_ = true;
  result_ = result;
}

MemoryDialogWindow::Control& MemoryDialogWindow::at(int id) {
  auto found = controls_.find(id);
  if (found == controls_.end())
    throw std::out_of_range("no control " + std::to_string(id));
  return found->second;
}

const MemoryDialogWindow::Control& MemoryDialogWindow::control(int id) const {
  // Shares the lookup of at(), which reads the map and does not change it.
  return const_cast<MemoryDialogWindow*>(this)->at(id);
}

void MemoryDialogWindow::set_window_text(std::wstring_view text) {
  caption_ = text;
}
std::wstring MemoryDialogWindow::window_text() const {
  return caption_;
}
void MemoryDialogWindow::set_item_text(int id, std::wstring_view text) {
  at(id).text = text;
}
std::wstring MemoryDialogWindow::item_text(int id) const {
  return control(id).text;
}
void MemoryDialogWindow::enable_item(int id, bool enabled) {
  at(id).enabled = enabled;
}
bool MemoryDialogWindow::is_item_enabled(int id) const {
  return control(id).enabled;
}
void MemoryDialogWindow::set_progress_range(int id, int lower, int upper) {
  Control& c = at(id);
  c.range_lower = lower;
  c.range_upper = upper;
}
void MemoryDialogWindow::set_progress_pos(int id, int position) {
  at(id).position = position;
  // Positions are recorded for every id and on every call, including repeats.
  progress_history_.push_back(position);
}
int MemoryDialogWindow::progress_pos(int id) const {
  return control(id).position;
}
void MemoryDialogWindow::reset_list(int id) {
  at(id).list.clear();
  // Clearing the list also clears the selection to -1.
  at(id).selection = -1;
}
int MemoryDialogWindow::add_list_string(int id, std::wstring_view text) {
  at(id).list.emplace_back(text);
  // Returns the new entry's index: the first string gets 0, the third gets 2.
  return static_cast<int>(at(id).list.size()) - 1;
}
int MemoryDialogWindow::list_count(int id) const {
  return static_cast<int>(control(id).list.size());
}
std::wstring MemoryDialogWindow::list_text(int id, int index) const {
  const Control& c = control(id);
  // An index outside the list gives an empty string rather than throwing.
  return index >= 0 && index < static_cast<int>(c.list.size()) ? c.list[index] : std::wstring();
}
void MemoryDialogWindow::set_list_selection(int id, int index) {
  Control& c = at(id);
  // An index outside the list becomes -1; for example, index 3 of a two-entry list clears the
  // selection.
  c.selection = index >= 0 && index < static_cast<int>(c.list.size()) ? index : -1;
}
int MemoryDialogWindow::list_selection(int id) const {
  return control(id).selection;
}
void MemoryDialogWindow::message_box(std::wstring_view text, std::wstring_view caption) {
  message_boxes_.push_back({std::wstring(text), std::wstring(caption)});
}
void MemoryDialogWindow::append_system_menu_separator() {
  system_menu_.emplace_back(0, std::wstring());
}
void MemoryDialogWindow::append_system_menu_item(uint32_t command, std::wstring_view text) {
  system_menu_.emplace_back(command, std::wstring(text));
}
void MemoryDialogWindow::default_system_command(uint32_t command, intptr_t) {
  default_commands_.push_back(command);
}
void MemoryDialogWindow::show_about_box() {
  ++about_boxes_;
}
IconHandle MemoryDialogWindow::load_icon(int resource_id) {
  // The resource id itself serves as the handle, so tests can compare icon() with the id they
  // loaded.
  return static_cast<IconHandle>(resource_id);
}
void MemoryDialogWindow::set_icon(IconHandle icon, bool big) {
  (big ? big_icon_ : small_icon_) = icon;
}
bool MemoryDialogWindow::is_minimized() const {
  return minimized;
}
Size MemoryDialogWindow::client_size() const {
  return client;
}
Size MemoryDialogWindow::system_icon_size() const {
  return icon_size;
}
void MemoryDialogWindow::erase_icon_background() {}
void MemoryDialogWindow::draw_icon(int x, int y, IconHandle icon) {
  icon_draws.push_back({x, y, icon});
}
void MemoryDialogWindow::paint_default() {
  ++default_paints;
}
bool MemoryDialogWindow::watch_readable(int fd, std::function<void()> on_readable) {
  // The callback is only stored; the caller reads it back through watches().
  watches_.push_back({fd, std::move(on_readable)});
  return true;
}
void MemoryDialogWindow::run_in_background(std::function<void()> work, std::function<void()> done) {
  work();
  done();
}
void MemoryDialogWindow::post(std::function<void()> task) {
  // The task runs immediately rather than after waiting events, so its effect is visible when post
  // returns.
  task();
}

}  // namespace app::ui
