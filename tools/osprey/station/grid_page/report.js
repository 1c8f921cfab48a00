// Shows one drive's report: the drive and its result first, then its steps,
// then whatever else the report holds, all as plain text.
(function () {
  const main = document.getElementById("report");
  const name = decodeURIComponent(location.pathname.split("/").pop());
  const source = "/reports/" + encodeURIComponent(name);
  document.getElementById("raw").href = source;

  // Any JSON value: objects and arrays as nested lists, the rest as text.
  function valueNode(value) {
    if (value === null || typeof value !== "object") return element("span", "", shownText(value));
    const list = element("dl");
    for (const [key, item] of Object.entries(value)) {
      const description = element("dd");
      description.append(valueNode(item));
      list.append(element("dt", "", shownText(key)), description);
    }
    return list;
  }

  function secondsText(ms) {
    return ms >= 60000 ? durationText(ms) : (ms / 1000).toFixed(1) + " s";
  }

  function facts(pairs) {
    const list = element("dl");
    for (const [label, value, className] of pairs)
      if (value !== undefined && value !== "") list.append(element("dt", "", label), element("dd", className, value));
    return list;
  }

  function stepsTable(steps) {
    const table = element("table");
    const head = table.createTHead().insertRow();
    for (const label of ["Step", "Result", "Time", "Found"]) head.append(element("th", "", label));
    const body = table.createTBody();
    for (const step of steps) {
      const row = body.insertRow();
      row.append(element("td", "", shownText(step.step)),
                 element("td", step.ok ? "" : "step-fail",
                         step.ok ? "ok" : "failed" + (step.reason ? ": " + shownText(step.reason) : "")),
                 element("td", "", secondsText(step.ms)));
      const found = element("td");
      if (step.counts && Object.keys(step.counts).length) found.append(valueNode(step.counts));
      row.append(found);
    }
    return table;
  }

  function show(report) {
    const serial = shownText(report.serial || "");
    document.title = "Report of " + (serial || name);
    document.getElementById("title").textContent = "Drive " + (serial || "without a serial");
    const state = String(report.state || "");
    const summary = facts([
      ["Result", state === "pass" ? "Pass" : state === "fail" ? "Fail" : shownText(state), "state"],
      ["Failed step", shownText(report.failed_step || "")],
      ["Reason", shownText(report.reason || "")],
      ["Serial", serial, "mono"],
      ["Port", shownText(report.port || "")],
      ["Hub", shownText(report.hub || "")],
      ["Started", shownText(report.started || "")],
      ["Duration", report.duration_ms !== undefined ? secondsText(report.duration_ms) : ""],
      ["Capacity", capacityText(report.capacity_bytes)],
      ["Bad blocks", report.bad_blocks !== undefined ? String(report.bad_blocks) : ""],
    ]);
    summary.querySelector(".state").dataset.state = state;
    main.replaceChildren(summary);
    if (Array.isArray(report.steps) && report.steps.length)
      main.append(element("h2", "", "Steps"), stepsTable(report.steps));
    const shown = new Set(["serial", "state", "failed_step", "reason", "port", "hub", "started",
                           "duration_ms", "capacity_bytes", "capacity_sectors", "bad_blocks", "steps"]);
    for (const [key, value] of Object.entries(report)) {
      if (shown.has(key)) continue;
      main.append(element("h2", "", shownText(key)), valueNode(value));
    }
  }

  fetch(source, {cache: "no-store"})
    .then((response) => {
      if (!response.ok) throw new Error("the station answered " + response.status);
      return response.json();
    })
    .then(show)
    .catch((error) => main.replaceChildren(element("p", "", "The report cannot be shown: " + error.message)));
})();
