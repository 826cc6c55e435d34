// The live panel's page: each concern in a module of its own; this one
// wires the header's commands and connects.
import { $, query } from "./page.js";
import { command, connect, showConnection } from "./connection.js";
import { pauseOrGoOn, stepOne } from "./cockpit.js";
import "./state.js";

$("download").href = "/recording" + query;
$("pause").addEventListener("click", pauseOrGoOn);
$("step").addEventListener("click", stepOne);
$("restart").addEventListener("click", () => command({ command: "restart" }));
for (const b of document.querySelectorAll("[data-speed]")) {
  b.addEventListener("click", () => command({ command: "speed", speed: Number(b.dataset.speed) }));
}

showConnection(false, "connecting…");
connect();
