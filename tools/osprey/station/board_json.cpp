/*
 * Turns board snapshots into the JSON the grid page reads. board_json builds one object with the
 * version, the closed flag, the totals and one entry per cell in snapshot order, and
 * board_json_line prints that object compactly on a single line.
 */
#include "tools/osprey/station/board_json.h"

namespace station {

// An unknown time left becomes JSON null rather than 0, so "not known" stays apart from "none
// left"; the state goes out by its name from cell_state_name.
static nlohmann::json cell_json(const PortCell& cell) {
  return {
      {"hub", cell.hub_index},
      {"hub_name", cell.hub_name},
      {"port", cell.port},
      {"port_path", cell.port_path},
      {"state", cell_state_name(cell.state)},
      {"step", cell.step},
      {"steps", cell.steps},
      {"step_name", cell.step_name},
      {"step_progress", cell.step_progress},
      {"serial", cell.serial},
      {"capacity_bytes", cell.capacity_bytes},
      {"bad_blocks", cell.bad_blocks},
      {"reason", cell.reason},
      {"report", cell.report},
      {"elapsed_ms", cell.elapsed_ms},
      {"left_ms", cell.left_ms ? nlohmann::json(*cell.left_ms) : nlohmann::json()},
  };
}

nlohmann::json board_json(const BoardSnapshot& snapshot) {
  nlohmann::json cells = nlohmann::json::array();
  for (const PortCell& cell : snapshot.cells)
    cells.push_back(cell_json(cell));
  // Before the first judged drive there is no yield, and it goes out as null, not as 0.
  const nlohmann::json totals_yield =
      snapshot.totals.yield ? nlohmann::json(*snapshot.totals.yield) : nlohmann::json();
  return {
      {"version", snapshot.version},
      {"closed", snapshot.closed},
      {"totals",
       {{"running", snapshot.totals.running},
        {"passed", snapshot.totals.passed},
        {"failed", snapshot.totals.failed},
        {"interrupted", snapshot.totals.interrupted},
        {"passed_before", snapshot.totals.passed_before},
        {"empty", snapshot.totals.empty},
        {"drives_per_hour", snapshot.totals.drives_per_hour},
        {"yield", totals_yield}}},
      {"cells", std::move(cells)},
  };
}

std::string board_json_line(const BoardSnapshot& snapshot) {
  // An indent of -1 prints no line breaks, so each snapshot stays one line however many cells it
  // has.
  return board_json(snapshot).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace station
