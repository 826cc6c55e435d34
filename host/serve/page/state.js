// The state the session publishes, shown: the header, then each section.
import { $, page } from "./page.js";
import { showGauges } from "./cockpit.js";
import { showControls } from "./controls.js";
import { forgetHistory, showDatums, takeStatePoints } from "./charts.js";
import { countProblems, forgetProblems } from "./problems.js";
import { showRewind } from "./rewind.js";
import { RowWindow } from "./rows.js";

// A new load of the aircraft: what the page kept of the old one goes.
export function newLoad(number) {
  if (number === page.restarts) return;
  // The first load the page hears of: the history it fetched is of it.
  const first = page.restarts === -1;
  page.restarts = number;
  forgetProblems();
  if (!first) forgetHistory();
}

// The session sends its whole state when the page joins (or the session
// loads again), then only what changed: the fields changed, and for each
// list the items set and the keys of those gone. The page keeps the lists
// by key, and shows what came once per animation frame.
const keyOf = {
  parts: (p) => p.part,
  world: (o) => String(o.id),
  datums: (d) => d.receiver + "/" + d.datum,
};
// Keyed by names an aircraft chooses, so Maps: a part called "__proto__"
// or "constructor" is a part like any other.
const lists = { parts: new Map(), world: new Map(), datums: new Map() };
// The scene's tables, however many rows: a part's keyframe cell carries
// its name; the world objects go in the order of their ids.
const tables = {
  parts: new RowWindow($("partsView"), $("parts"), 2, {
    make: (cells, p) => { cells[1].dataset.part = p.part; },
    texts: (p) => [p.part, String(p.keyframe)],
  }),
  world: new RowWindow($("worldView"), $("world"), 3, {
    make: () => {},
    texts: (o) => [o.id + " " + o.model, o.owner, o.position.map((v) => v.toFixed(2)).join(", ")],
    order: (o) => o.id,
  }),
};
tables.parts.all(lists.parts);
tables.world.all(lists.world);
let due = null;        // the state to show next, null when shown
let timer = 0;

export function applyState(s) {
  for (const [name, map] of Object.entries(lists)) {
    map.clear();
    for (const item of s[name] || []) map.set(keyOf[name](item), item);
    // The scene's lists live in their Maps and tables alone.
    if (tables[name]) { tables[name].all(map); delete s[name]; }
  }
  take(s);
  due = s;
  page.last = s;
  schedule();
}
export function applyDelta(d) {
  // A change to a state the page never had: it waits for the whole one.
  if (!page.last) return;
  const s = Object.assign({}, page.last, d);
  delete s.changed;
  for (const [name, change] of Object.entries(d.changed || {})) {
    const map = lists[name];
    if (!map) continue;
    const table = tables[name];
    for (const item of change.set) {
      const key = keyOf[name](item);
      const isNew = !map.has(key);
      map.set(key, item);
      if (table) table.changed(key, isNew);
    }
    for (const gone of change.gone) {
      map.delete(String(gone));
      if (table) table.changed(String(gone), false);
    }
    // The scene's lists live in their Maps alone: an array of 25,000 parts
    // copied for every delta would cost what exists, not what changed.
    if (!table) s[name] = Array.from(map.values());
  }
  take(s);
  due = s;
  page.last = s;
  schedule();
}
// Each state's points reach the charts as it comes, shown or not.
function take(s) {
  newLoad(s.restarts);
  takeStatePoints(s);
}
function schedule() {
  if (timer) return;
  // An animation frame, or soon in a page the browser does not draw.
  const run = () => { cancelAnimationFrame(timer.frame); clearTimeout(timer.late); timer = 0; show(); };
  timer = { frame: requestAnimationFrame(run), late: setTimeout(run, 250) };
}
function show() {
  const s = due;
  if (!s) return;
  due = null;
  render(s);
}

function render(s) {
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
  tables.parts.draw();
  $("sounds").textContent = s.sounds.length
    ? s.sounds.map((x) => "\u201c" + x.sound + "\u201d (" + x.player + ")").join(", ") : "none";
  tables.world.draw();
  showControls(s);
}
