// The timeline: the lines the terminal prints, as they come. However many
// there are, the document holds only those around the view: a spacer above
// and one below stand for the others, every line one line high.
import { $ } from "./page.js";
import { forgetProblems, noteProblem } from "./problems.js";
import { newLoad } from "./state.js";

const kLineHeight = 16;   // px, as the style sets it
const kAround = 250;      // lines kept in the document above and below the view
const kKept = 20000;      // lines the page keeps, the oldest going first
const kKeptText = 64e6;   // and the characters they hold at most
// A frame that moves thousands of parts prints one line of them all: laid
// out whole, each such line would cost the page far more than a frame.
const kLongest = 2000;    // characters a line shows until it is opened

let lines = [];           // every line kept: {text, kind, at, source, of, span, whole}
let kept = 0;             // the characters of the lines kept
let shown = [];           // those the filter shows
let from = 0, to = 0;     // shown[from, to) are in the document
let following = true;     // the view keeps to the last line
let top = 0, height = 0;  // the box's scroll and height, as last seen
let due = 0;
const above = spacer(), below = spacer();
$("timeline").replaceChildren(above, below);
function spacer() {
  const div = document.createElement("div");
  div.setAttribute("aria-hidden", "true");
  return div;
}

export function clearTimeline() {
  lines = [];
  kept = 0;
  shown = [];
  from = to = 0;
  $("timeline").replaceChildren(above, below);
  forgetProblems();
  schedule();
}
export function addLine(l) {
  if (l.restarts !== undefined) newLoad(l.restarts);
  if ((l.kind === "error" || l.kind === "warning") && l.restarts !== undefined) noteProblem(l);
  const at = /^\s*(\d+(?:\.\d+)?) s /.exec(l.text);
  const line = { text: l.text, kind: l.kind, at: at ? at[1] : undefined,
                 source: l.source, of: l.of, span: null, whole: l.text.length <= kLongest };
  if (l.source !== undefined) knowSource(l.source);
  lines.push(line);
  kept += line.text.length;
  if (shows(line)) shown.push(line);
  if (lines.length > kKept + 1000 || kept > kKeptText) {
    // Down to the number kept, and to nine tenths of the text kept: a drop
    // costs a pass over the lines, so not one per line.
    let drop = Math.max(0, lines.length - kKept);
    for (let i = 0; i < drop; ++i) kept -= lines[i].text.length;
    while (kept > kKeptText * 0.9 && drop < lines.length - 1) kept -= lines[drop++].text.length;
    lines = lines.slice(drop);
    refilter();
  }
  schedule();
}

function spanOf(line) {
  if (line.span) return line.span;
  const span = document.createElement("span");
  span.className = line.kind;
  if (line.whole) {
    span.textContent = line.text + "\n";
  } else {
    const more = document.createElement("span");
    more.className = "more";
    more.title = "Click to show the whole line";
    more.textContent = " \u2026 " + (line.text.length - kLongest).toLocaleString("en") + " more characters";
    span.append(line.text.slice(0, kLongest), more, "\n");
  }
  if (line.at !== undefined) {
    span.dataset.at = line.at;
    span.title = "Click to rewind to " + line.at + " s";
  }
  // Whose line it is and its kind of event, as --only chooses lines.
  if (line.source !== undefined) span.dataset.source = line.source;
  if (line.of !== undefined) span.dataset.of = line.of;
  return (line.span = span);
}

// Drawn once per animation frame, from the scroll and height the box had
// when last seen: nothing of the layout is read between the writes.
function schedule() {
  if (due) return;
  const run = () => { cancelAnimationFrame(due.frame); clearTimeout(due.late); due = 0; draw(); };
  due = { frame: requestAnimationFrame(run), late: setTimeout(run, 250) };
}
function draw() {
  const box = $("timeline");
  if (!height) height = box.clientHeight || 260;
  const n = shown.length;
  if (following) top = Math.max(0, n * kLineHeight - height);
  const first = Math.max(0, Math.floor(top / kLineHeight) - kAround);
  const last = Math.min(n, Math.ceil((top + height) / kLineHeight) + kAround);
  if (first >= to || last <= from) {
    box.replaceChildren(above, ...shown.slice(first, last).map(spanOf), below);
  } else {
    for (let i = from; i < first; ++i) shown[i].span.remove();
    for (let i = last; i < to; ++i) shown[i].span.remove();
    if (first < from) above.after(...shown.slice(first, from).map(spanOf));
    if (last > to) below.before(...shown.slice(Math.max(to, first), last).map(spanOf));
  }
  from = first;
  to = last;
  above.style.height = first * kLineHeight + "px";
  below.style.height = (n - last) * kLineHeight + "px";
  if (following) box.scrollTop = n * kLineHeight;
}
$("timeline").addEventListener("scroll", () => {
  const box = $("timeline");
  top = box.scrollTop;
  height = box.clientHeight;
  following = top + height >= box.scrollHeight - 4;
  schedule();
}, { passive: true });
addEventListener("resize", () => { height = 0; schedule(); });

// ---- The filter: a plug-in, a kind of event, or both -------------------------

// As --only does: a line of another plug-in or kind is left out; a line of
// no kind (a report, a note, an error) always shows.
function shows(line) {
  const source = $("lineSource").value, kind = $("lineKind").value;
  if (line.of === undefined) return true;
  return (!source || line.source === source) && (!kind || line.of === kind);
}
function refilter() {
  for (let i = from; i < to && i < shown.length; ++i) if (shown[i].span) shown[i].span.remove();
  shown = lines.filter(shows);
  from = to = 0;
  $("timeline").replaceChildren(above, below);
}
// A choice of the user's shows at once.
function filter() {
  refilter();
  following = true;
  draw();
}
// The plug-ins the filter offers: those whose lines came, in the order seen.
const sources = new Set();
function knowSource(source) {
  if (sources.has(source)) return;
  sources.add(source);
  const option = document.createElement("option");
  option.value = option.textContent = source;
  $("lineSource").append(option);
}
$("lineSource").addEventListener("change", filter);
// A line shown cut opens whole on a click on what says so.
$("timeline").addEventListener("click", (e) => {
  const more = e.target.closest(".more");
  const span = more && more.parentElement;
  const line = span && shown.slice(from, to).find((l) => l.span === span);
  if (!line) return;
  line.whole = true;
  span.textContent = line.text + "\n";
});
$("lineKind").addEventListener("change", filter);
