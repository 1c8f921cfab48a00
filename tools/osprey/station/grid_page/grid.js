// Draws the board the station streams: one section per hub, one cell per
// port, updated in place on every event.
(function () {
  const grid = document.getElementById("grid");
  const connection = document.getElementById("connection");
  const cellsByPath = new Map();
  let layoutKey = "";
  let finished = false;
  // The last board and when it came, so that the times tick between events.
  let shownBoard = null;
  let shownAt = 0;

  // The state in words, and what goes with it: the step and its progress,
  // or why the drive failed.
  // The component's reasons name their step already.
  function failureText(cell) {
    const named = cell.step_name && cell.reason && cell.reason.startsWith(cell.step_name + ": ");
    return named ? cell.reason : [cell.step_name, cell.reason].filter(Boolean).join(": ");
  }

  function stateText(cell) {
    switch (cell.state) {
      case "running":
        return ["Running " + cell.step + "/" + cell.steps,
                (cell.step_name ? shownText(cell.step_name) + ", " : "") +
                    Math.round(progressOf(cell) * 100) + "%"];
      case "pass":
        return ["Pass", ""];
      case "fail":
        return ["Fail", shownText(failureText(cell))];
      case "interrupted":
        return ["Interrupted",
                cell.reason && cell.reason !== "interrupted" ? shownText(cell.reason) : ""];
      case "passed-before":
        return ["Passed before", "not run again"];
      default:
        return ["Empty", ""];
    }
  }

  // How long the drive has run and how long it has left, `since` ms after
  // the board came; how long it took once it finished.
  function timeText(cell, since) {
    if (cell.state === "running") {
      const left = cell.left_ms === null ? "" :
        " · about " + durationText(Math.max(0, cell.left_ms - since)) + " left";
      return durationText(cell.elapsed_ms + since) + left;
    }
    return cell.elapsed_ms ? "took " + durationText(cell.elapsed_ms) : "";
  }

  function progressOf(cell) {
    const value = Number(cell.step_progress) || 0;
    return Math.min(1, Math.max(0, value));
  }

  function newCell(cell) {
    const item = element("li", "cell");
    item.dataset.hub = cell.hub;
    item.dataset.port = cell.port;
    item.dataset.portPath = cell.port_path;
    const title = element("div", "title");
    title.append(element("span", "port", "Port " + cell.port), element("span", "path", shownText(cell.port_path)));
    const progress = element("progress", "progress");
    progress.max = 1;
    progress.setAttribute("aria-label", "Step progress, port " + cell.port);
    const serial = element("div", "serial");
    serial.title = "Serial number";
    const facts = element("dl", "facts");
    facts.append(
      element("dt", "", "Capacity"), element("dd", "capacity"),
      element("dt", "", "Bad blocks"), element("dd", "bad-blocks"));
    const report = element("a", "report", "Report");
    item.append(title, element("div", "state"), element("div", "detail"), progress,
                element("div", "time"), serial, facts, report);
    return item;
  }

  function fillCell(item, cell) {
    item.dataset.state = cell.state;
    item.dataset.step = cell.step;
    item.dataset.steps = cell.steps;
    const [state, detail] = stateText(cell);
    item.querySelector(".state").textContent = state;
    item.querySelector(".detail").textContent = detail;
    const progress = item.querySelector(".progress");
    progress.hidden = cell.state !== "running";
    progress.value = progressOf(cell);
    item.querySelector(".time").textContent = timeText(cell, 0);
    item.querySelector(".serial").textContent = cell.serial ? shownText(cell.serial) : "–";
    item.querySelector(".capacity").textContent = capacityText(cell.capacity_bytes);
    item.querySelector(".bad-blocks").textContent =
      ["empty", "passed-before"].includes(cell.state) ? "–" : String(cell.bad_blocks);
    const report = item.querySelector(".report");
    report.hidden = !cell.report;
    if (cell.report) {
      report.href = "/report/" + encodeURIComponent(cell.report);
      report.setAttribute("aria-label", "Report of port " + cell.port + " (" + cell.report + ")");
    } else {
      report.removeAttribute("href");
    }
  }

  // Builds the sections and cells anew when the ports themselves changed.
  function layOut(cells) {
    const key = cells.map((c) => c.hub + "/" + c.port_path).join(" ");
    if (key === layoutKey) return;
    layoutKey = key;
    cellsByPath.clear();
    const hubs = new Map();
    for (const cell of cells) {
      if (!hubs.has(cell.hub)) {
        const section = element("section", "hub");
        section.dataset.hub = cell.hub;
        const heading = element("h2", "", shownText(cell.hub_name || "Hub " + cell.hub));
        heading.id = "hub-" + cell.hub;
        section.setAttribute("aria-labelledby", heading.id);
        section.append(heading, element("ol", "ports"));
        hubs.set(cell.hub, section);
      }
      const item = newCell(cell);
      hubs.get(cell.hub).querySelector(".ports").append(item);
      cellsByPath.set(cell.port_path, item);
    }
    grid.replaceChildren(...[...hubs.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]));
  }

  function show(board) {
    layOut(board.cells);
    for (const cell of board.cells) fillCell(cellsByPath.get(cell.port_path), cell);
    const totals = board.totals;
    document.getElementById("total-running").textContent = totals.running;
    document.getElementById("total-passed").textContent = totals.passed;
    document.getElementById("total-failed").textContent = totals.failed;
    document.getElementById("total-passed-before").textContent = totals.passed_before;
    document.getElementById("total-empty").textContent = totals.empty;
    document.getElementById("yield").textContent =
      totals.yield === null ? "–" : (totals.yield * 100).toFixed(1) + "%";
    document.getElementById("drives-per-hour").textContent = totals.drives_per_hour.toFixed(1);
    shownBoard = board;
    shownAt = performance.now();
    document.body.dataset.version = board.version;
    document.body.dataset.closed = board.closed;
  }

  // The running drives' times move on between two events.
  function tick() {
    if (!shownBoard || finished) return;
    const since = performance.now() - shownAt;
    for (const cell of shownBoard.cells) {
      if (cell.state === "running")
        cellsByPath.get(cell.port_path).querySelector(".time").textContent = timeText(cell, since);
    }
  }
  setInterval(tick, 1000);

  function setConnection(state, text) {
    connection.dataset.connection = state;
    connection.textContent = text;
  }

  const events = new EventSource("/events");
  events.onopen = () => {
    if (!finished) setConnection("live", "Live");
  };
  events.onmessage = (message) => {
    const board = JSON.parse(message.data);
    show(board);
    if (board.closed) {
      finished = true;
      events.close();
      setConnection("finished", "The run is over");
    }
  };
  events.onerror = () => {
    if (!finished) setConnection("lost", "Connection to the station lost; retrying…");
  };
})();
