// The session kept as a flight of the aircraft's folder, and the
// expectations a flight checks.
import { $, item, post, quoted, say } from "./page.js";
import { give } from "./connection.js";

// A name the folder has already is replaced only when saved again.
let replaceFlight = "";
function saveFlight() {
  const name = $("flightName").value.trim();
  const replace = name !== "" && name === replaceFlight;
  post("/flight", { name, replace }).then((answer) => {
    replaceFlight = "";
    if (answer.error && /already/.test(answer.error)) {
      replaceFlight = name;
      say($("commandSaid"), { warning: answer.error + ": save again to replace it" });
    } else if (answer.error) {
      say($("commandSaid"), answer);
    } else {
      say($("commandSaid"), {});
      $("commandSaid").textContent = "saved as a flight: " + answer.written.join(", ");
    }
  });
}
$("saveFlight").addEventListener("click", saveFlight);
$("flightName").addEventListener("keydown", (e) => { if (e.key === "Enter") saveFlight(); });
export function expectNow(row) {
  give("<expt> " + quoted(row.receiver) + " " + quoted(row.datum) + " " + item(row.number))
    .then((answer) => {
      say($("commandSaid"), answer);
      if (!answer.error) $("commandSaid").textContent = "expected: " + row.receiver + "/" + row.datum + " = " + item(row.number) + " at " + $("clock").dataset.time + " s";
    });
}
