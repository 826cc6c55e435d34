// Rewind: the slider and a click on a line of the timeline take the
// session back to a frame.
import { $, page } from "./page.js";
import { command } from "./connection.js";

// The slider spans the session so far and follows it, but for while the
// user holds it.
let holdingRewind = false;
export function showRewind(s) {
  const slider = $("rewind");
  slider.max = String(s.seconds);
  slider.step = String(s.step);
  if (!holdingRewind) slider.value = String(s.seconds);
}
function rewindTo(seconds) {
  $("rewindTo").textContent = "rewinding to " + seconds + " s";
  return command({ command: "rewind", time: Number(seconds) })
    .then(() => { $("rewindTo").textContent = ""; });
}
$("rewind").addEventListener("pointerdown", () => { holdingRewind = true; });
$("rewind").addEventListener("input", (e) => { holdingRewind = true; $("rewindTo").textContent = "to " + e.target.value + " s"; });
$("rewind").addEventListener("change", (e) => {
  holdingRewind = false;
  rewindTo(e.target.value);
});
$("timeline").addEventListener("click", (e) => {
  // (A click on a cut line's "more" opens it instead.)
  const line = !e.target.closest(".more") && e.target.closest("[data-at]");
  if (line && page.live) rewindTo(line.dataset.at);
});
