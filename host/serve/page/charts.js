// The data bus: each datum's value, its chart of the last 60 simulated
// seconds and its expect button; a datum's chart opened large; the search
// that filters the bus.
import { $, keepOnly, page, query, shortly } from "./page.js";
import { nameDatum } from "./controls.js";
import { expectNow } from "./flights.js";

// The span the server keeps (DatumHistory::kSeconds), until it says.
let span = 60;
// Keyed by names an aircraft chooses, so Maps.
const datumRows = new Map();  // "rcvr/datm": {tr, value, canvas, receiver, datum, number, words, form}
// Each datum's samples, [time, value] in time order: the value it took at
// that time and held until the next. The server sends them all when the
// page asks (/history) and then each state the points since the last.
const series = new Map();
let serial = null;        // the last state whose points are in `series`
let fetching = false;     // a /history request is on its way
let lastFetch = -Infinity;
const recent = [];        // the last states' points, for after a /history answer

const color = "#1f5f99";

// ---- The history and the points of each state -------------------------------

function append(key, points) {
  let list = series.get(key);
  if (!list) { list = []; series.set(key, list); }
  for (const [t, v] of points) {
    // A point the history held already.
    if (list.length && t <= list[list.length - 1][0]) continue;
    // As the server thins them: the last sample, too soon after the one
    // before it, gives its place to this one.
    const n = list.length;
    if (n >= 2 && list[n - 1][0] - list[n - 2][0] < span / 1200) list[n - 1] = [t, v];
    else list.push([t, v]);
  }
  const from = page.now - span;
  let drop = 0;
  while (drop + 1 < list.length && list[drop + 1][0] <= from) ++drop;
  if (drop) list.splice(0, drop);
}

// Fetches the whole history again: when the page connects, after a state
// it missed, or when the server had more points than a state holds.
export function fetchHistory() {
  if (fetching) return;
  // At most every two seconds, however often states are missed.
  const wait = lastFetch + 2000 - performance.now();
  if (wait > 0) { fetching = true; setTimeout(() => { fetching = false; fetchHistory(); }, wait); return; }
  fetching = true;
  lastFetch = performance.now();
  fetch("/history" + query, { cache: "no-store" }).then((r) => r.ok ? r.json() : null).then((h) => {
    fetching = false;
    if (!h) return;
    span = h.span || span;
    series.clear();
    for (const [key, points] of Object.entries(h.datums)) append(key, points);
    serial = h.serial;
    for (const s of recent) if (s.serial > serial) takePoints(s);
    drawAll();
    showKinds(h.kinds);
  }, () => { fetching = false; });
}

function takePoints(s) {
  if (s.points === null || (serial !== null && s.serial !== serial + 1)) {
    serial = null;
    return false;
  }
  for (const [key, points] of Object.entries(s.points)) append(key, points);
  serial = s.serial;
  return true;
}

// A new load of the aircraft: its charts start afresh.
export function forgetHistory() {
  series.clear();
  recent.length = 0;
  serial = null;
}

// The kinds of event the timeline's filter offers: the words of --only.
let kindsShown = false;
function showKinds(kinds) {
  if (kindsShown || !kinds) return;
  kindsShown = true;
  const select = $("lineKind");
  for (const kind of kinds) {
    const option = document.createElement("option");
    option.value = option.textContent = kind;
    select.append(option);
  }
}

// ---- Drawing ----------------------------------------------------------------

// Where each part of a chart is, in its canvas's pixels.
function layout(canvas, big) {
  const w = canvas.width, h = canvas.height;
  return big ? { left: 64, right: w - 12, top: 10, bottom: h - 26, w, h }
             : { left: 34, right: w - 2, top: 4, bottom: h - 14, w, h };
}
// What a chart shows: the span up to now, from the first sample it has.
function shown(key) {
  const list = series.get(key) || [];
  const to = page.now;
  const from = list.length ? Math.min(to, Math.max(to - span, list[0][0])) : to;
  return { list, from, to };
}
function scale(list, from, to) {
  let lo = Infinity, hi = -Infinity;
  for (const [t, v] of list) {
    if (t > to) break;
    lo = Math.min(lo, v); hi = Math.max(hi, v);
  }
  if (!Number.isFinite(lo)) { lo = 0; hi = 1; }
  const flat = hi === lo;
  if (flat) { hi += 1; lo -= 1; }
  return { lo, hi, flat };
}
// Steps of 1, 2 or 5 times a power of ten, about `count` of them over the range.
function ticks(lo, hi, count) {
  const rough = (hi - lo) / count;
  const power = Math.pow(10, Math.floor(Math.log10(rough)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough) || rough;
  const out = [];
  for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) out.push(Number(v.toPrecision(12)));
  return out;
}
const secondsText = (t) => (Math.round(t * 100) / 100).toFixed(t % 1 === 0 ? 0 : 1) + " s";

function draw(canvas, key, big) {
  const ctx = canvas.getContext("2d");
  const box = layout(canvas, big);
  const { list, from, to } = shown(key);
  const { lo, hi, flat } = scale(list, from, to);
  canvas.dataset.from = shortly(from);
  canvas.dataset.to = shortly(to);
  ctx.clearRect(0, 0, box.w, box.h);
  const x = (t) => to === from ? box.right : box.left + (t - from) / (to - from) * (box.right - box.left);
  const y = (v) => box.bottom - (v - lo) / (hi - lo) * (box.bottom - box.top);
  ctx.font = (big ? 11 : 9) + "px ui-monospace, monospace";
  ctx.fillStyle = "#66707a";
  ctx.strokeStyle = "#e3e7ea";
  ctx.lineWidth = 1;
  // The time axis: seconds of the simulated clock.
  ctx.textBaseline = "top";
  if (big) {
    for (const t of ticks(from, Math.max(to, from + 1), 6)) {
      if (t < from || t > to) continue;
      ctx.beginPath(); ctx.moveTo(x(t) + .5, box.top); ctx.lineTo(x(t) + .5, box.bottom); ctx.stroke();
      ctx.textAlign = "center";
      ctx.fillText(secondsText(t), x(t), box.bottom + 6);
    }
    // The value scale.
    ctx.textBaseline = "middle";
    ctx.textAlign = "right";
    for (const v of flat ? [(hi + lo) / 2] : ticks(lo, hi, 5)) {
      ctx.beginPath(); ctx.moveTo(box.left, y(v) + .5); ctx.lineTo(box.right, y(v) + .5); ctx.stroke();
      ctx.fillText(shortly(v), box.left - 6, y(v));
    }
  } else {
    ctx.beginPath(); ctx.moveTo(box.left, box.bottom + .5); ctx.lineTo(box.right, box.bottom + .5); ctx.stroke();
    ctx.textAlign = "left";
    ctx.fillText(secondsText(from), box.left, box.bottom + 3);
    ctx.beginPath(); ctx.moveTo(box.left - .5, box.top); ctx.lineTo(box.left - .5, box.bottom); ctx.stroke();
    ctx.textAlign = "right";
    ctx.fillText(secondsText(to), box.right, box.bottom + 3);
  }
  // The values, each held until the next.
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  let held = valueAt(list, from);
  if (held !== null) ctx.moveTo(x(from), y(held));
  for (const [t, v] of list) {
    if (t <= from) continue;
    if (t > to) break;
    if (held === null) ctx.moveTo(x(t), y(v));
    else { ctx.lineTo(x(t), y(held)); ctx.lineTo(x(t), y(v)); }
    held = v;
  }
  if (held !== null) ctx.lineTo(box.right, y(held));
  ctx.stroke();
  if (!big) {
    // The value scale of a small chart: its highest and lowest value, or
    // the one value it held.
    ctx.fillStyle = "#66707a";
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    const labels = flat ? [(hi + lo) / 2] : [hi, lo];
    for (const v of labels) ctx.fillText(shortly(v), box.left - 3, Math.min(box.bottom - 3, Math.max(box.top + 3, y(v))));
  }
}

// The value a datum held at time t, by its samples.
function valueAt(list, t) {
  let held = null;
  for (const [at, v] of list) { if (at > t) break; held = v; }
  return held;
}
// The time and value under the pointer, in words, beside the pointer.
function readout(e, canvas, key, big) {
  const box = layout(canvas, big);
  const rect = canvas.getBoundingClientRect();
  const px = (e.clientX - rect.left) * canvas.width / rect.width;
  const { list, from, to } = shown(key);
  const t = to === from ? to : from + Math.min(1, Math.max(0, (px - box.left) / (box.right - box.left))) * (to - from);
  const v = valueAt(list, t);
  const row = datumRows.get(key);
  const tip = $("chartReadout");
  tip.dataset.readout = key;
  tip.textContent = key + " at " + t.toFixed(2) + " s: " + (v === null ? "no value yet" : shortly(v)) +
                    (row && row.words ? " (" + row.words + ")" : "");
  tip.hidden = false;
  tip.style.left = Math.min(e.clientX + 12, document.documentElement.clientWidth - tip.offsetWidth - 4) + "px";
  tip.style.top = (e.clientY + 14) + "px";
}
function hideReadout() { $("chartReadout").hidden = true; }

function watchPointer(canvas, keyOf, big) {
  canvas.addEventListener("mousemove", (e) => { if (keyOf() !== null) readout(e, canvas, keyOf(), big); });
  canvas.addEventListener("mouseleave", hideReadout);
}

// ---- A datum opened large ---------------------------------------------------

let bigKey = null;
function openBig(key) {
  bigKey = key;
  const row = datumRows.get(key);
  $("bigChart").hidden = false;
  $("bigChartTitle").textContent = key + " " + (row ? row.form : "") + (row && row.words ? ": " + row.words : "");
  const canvas = $("bigCanvas");
  canvas.dataset.bigChart = key;
  canvas.width = Math.max(300, canvas.parentElement.clientWidth);
  draw(canvas, key, true);
  // So that Escape closes it.
  $("bigChart").focus({ preventScroll: true });
}
function closeBig() {
  bigKey = null;
  $("bigChart").hidden = true;
  hideReadout();
}
$("closeBigChart").addEventListener("click", closeBig);
$("bigChart").addEventListener("keydown", (e) => { if (e.key === "Escape") closeBig(); });
watchPointer($("bigCanvas"), () => bigKey, true);

function drawAll() {
  for (const [key, row] of datumRows) draw(row.canvas, key, false);
  if (bigKey !== null) draw($("bigCanvas"), bigKey, true);
}

// ---- The search -------------------------------------------------------------

function searched(row) {
  const words = $("busSearch").value.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const text = (row.key + " " + row.form + " " + (row.words || "")).toLowerCase();
  return words.every((w) => text.includes(w));
}
function search() {
  let count = 0;
  for (const row of datumRows.values()) {
    row.tr.hidden = !searched(row);
    if (!row.tr.hidden) ++count;
  }
  $("busCount").textContent = datumRows.size ? count + " of " + datumRows.size + " data" : "";
}
$("busSearch").addEventListener("input", search);
$("busSearch").addEventListener("keydown", (e) => {
  if (e.key === "Escape") { e.target.value = ""; search(); }
});

// ---- The rows ---------------------------------------------------------------

// A state's points, as each state comes.
export function takeStatePoints(s) {
  recent.push({ serial: s.serial, points: s.points });
  if (recent.length > 64) recent.shift();
  if (!takePoints(s)) fetchHistory();
}
export function showDatums(s) {
  const datums = $("datums");
  let added = false;
  for (const d of s.datums) {
    const key = d.receiver + "/" + d.datum;
    let row = datumRows.get(key);
    if (!row) {
      const tr = document.createElement("tr");
      const name = document.createElement("td");
      name.className = "name";
      name.title = "Set this datum in the controls";
      name.textContent = key + " " + d.form;
      const words = document.createElement("div");
      words.className = "words";
      name.append(words);
      name.addEventListener("click", () => nameDatum(d.receiver, d.datum));
      const value = document.createElement("td");
      value.className = "value";
      value.dataset.datum = key;
      const chart = document.createElement("td");
      const canvas = document.createElement("canvas");
      canvas.className = "strip"; canvas.width = 220; canvas.height = 44;
      canvas.dataset.chart = key;
      canvas.title = "Click to open it large";
      canvas.addEventListener("click", () => openBig(key));
      canvas.tabIndex = 0;
      canvas.setAttribute("aria-label", "the chart of " + key + ": Enter opens it large");
      canvas.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); openBig(key); } });
      watchPointer(canvas, () => key, false);
      chart.append(canvas);
      const expect = document.createElement("td");
      const button = document.createElement("button");
      button.textContent = "expect";
      button.dataset.expect = key;
      button.dataset.sends = "";
      button.disabled = !page.live;
      button.title = "Record that this datum holds its value now: an <expt> of the recording at this frame";
      button.addEventListener("click", () => expectNow(row));
      expect.append(button);
      tr.append(name, value, chart, expect);
      datums.append(tr);
      row = { tr, value, canvas, key, wordsCell: words, receiver: d.receiver, datum: d.datum,
              number: d.number, form: d.form, words: "" };
      datumRows.set(key, row);
      added = true;
    }
    if (row.value.textContent !== d.value) row.value.textContent = d.value;
    row.number = d.number;
    row.form = d.form;
    // The words the plot uses for a datum the host knows, else its form.
    const words = d.words || "";
    if (row.words !== words) { row.words = words; row.wordsCell.textContent = words; added = true; }
  }
  const before = datumRows.size;
  keepOnly(datumRows, new Set(s.datums.map((d) => d.receiver + "/" + d.datum)), (row) => row.tr.remove());
  if (added || before !== datumRows.size) search();
  drawAll();
}
