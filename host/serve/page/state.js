// The state the session publishes, shown: the header, then each section.
import { $, page } from "./page.js";
import { showGauges } from "./cockpit.js";
import { showControls } from "./controls.js";
import { forgetHistory, showDatums, takeStatePoints } from "./charts.js";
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

// The session sends its whole state when the page joins (or the session
// loads again), then only what changed: the fields changed, and for each
// list the items set and the keys of those gone. The page keeps the lists
// by key, and shows what came once per animation frame.
const keyOf = {
  parts: (p) => p.part,
  world: (o) => String(o.id),
  datums: (d) => d.receiver + "/" + d.datum,
};
const lists = { parts: new Map(), world: new Map(), datums: new Map() };
let due = null;        // the state to show next, null when shown
let changed = null;    // the keys changed per list since shown; null: all
let timer = 0;

export function applyState(s) {
  for (const [name, map] of Object.entries(lists)) {
    map.clear();
    for (const item of s[name] || []) map.set(keyOf[name](item), item);
  }
  changed = null;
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
    const keys = changed ? (changed[name] = changed[name] || new Set()) : null;
    for (const item of change.set) {
      const key = keyOf[name](item);
      map.set(key, item);
      if (keys) keys.add(key);
    }
    for (const gone of change.gone) {
      map.delete(String(gone));
      if (keys) keys.add(String(gone));
    }
    s[name] = Array.from(map.values());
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
  const keys = changed;
  due = null;
  changed = {};
  render(s, keys);
}

function render(s, keys) {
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
  const partKeys = keys ? keys.parts || [] : lists.parts.keys();
  if (!keys) {
    for (const [key, row] of partRows) if (!lists.parts.has(key)) { row.tr.remove(); partRows.delete(key); }
  }
  for (const key of partKeys) {
    const p = lists.parts.get(key);
    let row = partRows.get(key);
    if (!p) {
      if (row) { row.tr.remove(); partRows.delete(key); }
      continue;
    }
    if (!row) {
      const tr = document.createElement("tr");
      const name = document.createElement("td");
      name.textContent = p.part;
      const cell = document.createElement("td");
      cell.dataset.part = p.part;
      tr.append(name, cell);
      parts.append(tr);
      row = { tr, cell, text: "" };
      partRows.set(key, row);
    }
    const text = String(p.keyframe);
    if (row.text !== text) row.cell.textContent = row.text = text;
  }
  $("sounds").textContent = s.sounds.length
    ? s.sounds.map((x) => "\u201c" + x.sound + "\u201d (" + x.player + ")").join(", ") : "none";
  showWorld(keys ? keys.world || [] : null);
  showControls(s);
}

// The world objects' table, in the order of their ids, row by row.
const worldRows = new Map();  // id: {tr, cells, id}
function showWorld(keys) {
  const world = $("world");
  if (!keys) {
    for (const [key, row] of worldRows) if (!lists.world.has(key)) { row.tr.remove(); worldRows.delete(key); }
    keys = lists.world.keys();
  }
  for (const key of keys) {
    const o = lists.world.get(key);
    let row = worldRows.get(key);
    if (!o) {
      if (row) { row.tr.remove(); worldRows.delete(key); }
      continue;
    }
    if (!row) {
      const tr = document.createElement("tr");
      const cells = [0, 1, 2].map(() => tr.appendChild(document.createElement("td")));
      row = { tr, cells, id: o.id, texts: ["", "", ""] };
      // Ids only grow, so a new object goes last but for a table shown anew.
      let before = null;
      const last = world.lastElementChild;
      if (last && last.worldId > o.id) {
        for (const other of world.children) if (other.worldId > o.id) { before = other; break; }
      }
      tr.worldId = o.id;
      world.insertBefore(tr, before);
      worldRows.set(key, row);
    }
    const texts = [o.id + " " + o.model, o.owner, o.position.map((v) => v.toFixed(2)).join(", ")];
    texts.forEach((text, n) => { if (row.texts[n] !== text) row.cells[n].textContent = row.texts[n] = text; });
  }
}
