// The header's count of the session's errors and warnings, and the list a
// click on it shows.
import { $ } from "./page.js";

const problems = [];  // the session's error and warning lines, since it loaded
export function countProblems(errors, warnings) {
  const counts = $("counts");
  counts.dataset.errors = String(errors);
  counts.dataset.warnings = String(warnings);
  counts.textContent = errors + (errors === 1 ? " error, " : " errors, ") +
                       warnings + (warnings === 1 ? " warning" : " warnings");
}
function showProblems() {
  const list = $("problemList");
  list.textContent = "";
  for (const p of problems) {
    const li = document.createElement("li");
    li.className = p.kind;
    li.textContent = p.text;
    list.append(li);
  }
  $("noProblems").hidden = problems.length > 0;
}
function toggleProblems(open) {
  $("problems").hidden = !open;
  $("counts").setAttribute("aria-expanded", String(open));
  if (open) showProblems();
}
$("counts").addEventListener("click", () => toggleProblems($("problems").hidden));
$("closeProblems").addEventListener("click", () => toggleProblems(false));

export function noteProblem(line) {
  problems.push(line);
  if (!$("problems").hidden) showProblems();
}
export function forgetProblems() {
  problems.length = 0;
  if (!$("problems").hidden) showProblems();
}
