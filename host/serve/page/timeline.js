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
  box.append(span);
  while (box.childNodes.length > 3000) box.firstChild.remove();
  if (atEnd) box.scrollTop = box.scrollHeight;
}
