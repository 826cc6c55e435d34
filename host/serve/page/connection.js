// The connection to the session: the live stream in, inputs and commands
// out, and the badge that says whether the page hears it.
import { $, page, post, query, say } from "./page.js";
import { applyDelta, applyState } from "./state.js";
import { applyPicture } from "./cockpit.js";
import { addLine, clearTimeline } from "./timeline.js";
import { fetchHistory, forgetHistory } from "./charts.js";

// An input is a directive as the definition would hold it under <when>; the
// server reads it with the definition's own reader.
export function give(directive) {
  return post("/input", { directive }).then((answer) => {
    if (answer.error) addLine({ text: "refused: " + answer.error, kind: "error" });
    else if (answer.warning) addLine({ text: "warning: " + answer.warning, kind: "warning" });
    return answer;
  });
}
export function command(body) {
  return post("/command", body).then((answer) => say($("commandSaid"), answer));
}

// The badge says whether the page hears the session; while it does not,
// nothing can be sent. The page comes back by itself once the server at
// this address knows its token again (a session started with the same
// --token-file and port).
let source = null;
export function showConnection(isLive, text) {
  page.live = isLive;
  const badge = $("connection");
  badge.dataset.connection = isLive ? "live" : "lost";
  badge.textContent = text;
  document.body.classList.toggle("lost", !isLive);
  for (const el of document.querySelectorAll("[data-sends], .controls input, .controls select, .controls button, #keys button")) {
    el.disabled = !isLive;
  }
  $("step").disabled = !isLive || !page.paused;
}
export function connect() {
  source = new EventSource("/events" + query);
  source.addEventListener("open", () => {
    // A watcher that joins is sent the state and the lines kept: shown afresh.
    clearTimeline();
    showConnection(true, "live");
    // Perhaps another session's, with the same token: its history afresh.
    forgetHistory();
    fetchHistory();
  });
  source.addEventListener("error", () => {
    source.close();
    showConnection(false, "lost: no answer from the session");
    setTimeout(probe, 1000);
  });
  source.addEventListener("state", (e) => applyState(JSON.parse(e.data)));
  source.addEventListener("delta", (e) => applyDelta(JSON.parse(e.data)));
  source.addEventListener("picture", (e) => applyPicture(JSON.parse(e.data)));
  source.addEventListener("line", (e) => addLine(JSON.parse(e.data)));
  source.addEventListener("dropped", (e) => addLine({ text: "(" + e.data + " lines not shown: the page fell behind)", kind: "warning" }));
}
// Tries the page's own address until the server answers it.
function probe() {
  fetch("/" + query, { cache: "no-store" }).then((r) => {
    if (r.ok) return connect();
    showConnection(false, r.status === 403
      ? "lost: the session here has another token; open the URL it printed"
      : "lost: the session answers " + r.status);
    setTimeout(probe, 2000);
  }, () => {
    showConnection(false, "lost: no answer from the session; trying again");
    setTimeout(probe, 1000);
  });
}
