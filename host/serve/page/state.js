// The state the session publishes, shown: the header, then each section.
import { $, keepOnly, page } from "./page.js";
import { showGauges } from "./cockpit.js";
import { showControls } from "./controls.js";
import { forgetHistory, showDatums } from "./charts.js";
import { countProblems, forgetProblems } from "./problems.js";
import { showRewind } from "./rewind.js";

// Keyed by names an aircraft chooses, so a Map: a part called "__proto__"
// or "constructor" is a part like any other.
const partRows = new Map();   // part: {tr, cell}

// A new load of the aircraft: what the page kept of the old one goes.
export function newLoad(number) {
  if (number === page.restarts) return;
  // The first load the page hears of: the history it fetched is of it.
  const first = page.restarts === -1;
  page.restarts = number;
  forgetProblems();
  if (!first) forgetHistory();
}

export function applyState(s) {
  newLoad(s.restarts);
  page.last = s;
  page.now = s.seconds;
  const clock = $("clock");
  clock.dataset.time = s.time;
  clock.textContent = s.time + " s";
  page.paused = s.paused;
  const state = $("state");
  state.dataset.paused = String(s.paused);
  state.textContent = s.paused ? "paused" + (s.queued ? " (" + s.queued + " input(s) wait for the next frame)" : "")
                               : "running";
  $("pause").firstChild.textContent = s.paused ? "Go on" : "Pause";
  $("step").disabled = !page.live || !s.paused;
  for (const b of document.querySelectorAll("[data-speed]")) {
    b.classList.toggle("on", Number(b.dataset.speed) === s.speed);
  }
  showRewind(s);
  countProblems(s.errors, s.warnings);
  showGauges(s);
  showDatums(s);
  const parts = $("parts");
  for (const p of s.parts) {
    let row = partRows.get(p.part);
    if (!row) {
      const tr = document.createElement("tr");
      const name = document.createElement("td");
      name.textContent = p.part;
      const cell = document.createElement("td");
      cell.dataset.part = p.part;
      tr.append(name, cell);
      parts.append(tr);
      row = { tr, cell };
      partRows.set(p.part, row);
    }
    const text = String(p.keyframe);
    if (row.cell.textContent !== text) row.cell.textContent = text;
  }
  keepOnly(partRows, new Set(s.parts.map((p) => p.part)), (row) => row.tr.remove());
  $("sounds").textContent = s.sounds.length
    ? s.sounds.map((x) => "\u201c" + x.sound + "\u201d (" + x.player + ")").join(", ") : "none";
  const world = $("world");
  world.textContent = "";
  for (const o of s.world) {
    const tr = document.createElement("tr");
    for (const text of [o.id + " " + o.model, o.owner,
                        o.position.map((v) => v.toFixed(2)).join(", ")]) {
      const td = document.createElement("td");
      td.textContent = text;
      tr.append(td);
    }
    world.append(tr);
  }
  showControls(s);
}
