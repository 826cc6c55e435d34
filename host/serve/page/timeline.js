// The timeline: the lines the terminal prints, as they come.
import { $ } from "./page.js";
import { forgetProblems, noteProblem } from "./problems.js";
import { newLoad } from "./state.js";

export function clearTimeline() {
  $("timeline").textContent = "";
  forgetProblems();
}
export function addLine(l) {
  if (l.restarts !== undefined) newLoad(l.restarts);
  if ((l.kind === "error" || l.kind === "warning") && l.restarts !== undefined) noteProblem(l);
  const box = $("timeline");
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  const span = document.createElement("span");
  span.className = l.kind;
  span.textContent = l.text + "\n";
  const at = /^\s*(\d+(?:\.\d+)?) s /.exec(l.text);
  if (at) {
    span.dataset.at = at[1];
    span.title = "Click to rewind to " + at[1] + " s";
  }
  // Whose line it is and its kind of event, as --only chooses lines.
  if (l.source !== undefined) {
    span.dataset.source = l.source;
    knowSource(l.source);
  }
  if (l.of !== undefined) span.dataset.of = l.of;
  span.hidden = !shows(span);
  box.append(span);
  while (box.childNodes.length > 3000) box.firstChild.remove();
  if (atEnd) box.scrollTop = box.scrollHeight;
}

// ---- The filter: a plug-in, a kind of event, or both -------------------------

// As --only does: a line of another plug-in or kind is left out; a line of
// no kind (a report, a note, an error) always shows.
function shows(line) {
  const source = $("lineSource").value, kind = $("lineKind").value;
  if (line.dataset.of === undefined) return true;
  return (!source || line.dataset.source === source) && (!kind || line.dataset.of === kind);
}
function filter() {
  for (const line of $("timeline").children) line.hidden = !shows(line);
  const box = $("timeline");
  box.scrollTop = box.scrollHeight;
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
$("lineKind").addEventListener("change", filter);
