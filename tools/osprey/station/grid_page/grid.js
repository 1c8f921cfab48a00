// Draws the board the station streams: one section per hub, one cell per
// port, updated in place on every event.
(function () {
  const grid = document.getElementById("grid");
  const connection = document.getElementById("connection");
  const cellsByPath = new Map();
  let layoutKey = "";
  let finished = false;

  // The state in words, and what goes with it: the step and its progress,
  // or why the drive failed.
  function stateText(cell) {
    switch (cell.state) {
      case "running":
        return ["Running step " + cell.step + " of " + cell.steps,
                (cell.step_name ? cell.step_name + ", " : "") +
                    Math.round(progressOf(cell) * 100) + "%"];
      case "pass":
        return ["Pass", ""];
      case "fail":
        return ["Fail", [cell.step_name, cell.reason].filter(Boolean).join(": ")];
      case "interrupted":
        return ["Interrupted", cell.reason && cell.reason !== "interrupted" ? cell.reason : ""];
      default:
        return ["Empty", ""];
    }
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
    title.append(element("span", "port", "Port " + cell.port), element("span", "path", cell.port_path));
    const progress = element("progress", "progress");
    progress.max = 1;
    progress.setAttribute("aria-label", "Step progress, port " + cell.port);
    const facts = element("dl", "facts");
    facts.append(
      element("dt", "", "Serial"), element("dd", "serial"),
      element("dt", "", "Capacity"), element("dd", "capacity"),
      element("dt", "", "Bad blocks"), element("dd", "bad-blocks"));
    const report = element("a", "report", "Report");
    item.append(title, element("div", "state"), element("div", "detail"), progress, facts, report);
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
    item.querySelector(".serial").textContent = cell.serial || "–";
    item.querySelector(".capacity").textContent = capacityText(cell.capacity_bytes);
    item.querySelector(".bad-blocks").textContent =
      cell.state === "empty" && !cell.serial ? "–" : String(cell.bad_blocks);
    const report = item.querySelector(".report");
    report.hidden = !cell.report;
    if (cell.report) {
      report.href = "/reports/" + encodeURIComponent(cell.report);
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
        const heading = element("h2", "", cell.hub_name || "Hub " + cell.hub);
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
    document.getElementById("total-running").textContent = board.totals.running;
    document.getElementById("total-passed").textContent = board.totals.passed;
    document.getElementById("total-failed").textContent = board.totals.failed;
    document.getElementById("drives-per-hour").textContent = board.totals.drives_per_hour.toFixed(1);
    document.body.dataset.version = board.version;
    document.body.dataset.closed = board.closed;
  }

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
