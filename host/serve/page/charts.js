// The data bus: each datum's value, its chart of the last 60 simulated
// seconds and its expect button.
import { $, keepOnly, page } from "./page.js";
import { nameDatum } from "./controls.js";
import { expectNow } from "./flights.js";

// Keyed by names an aircraft chooses, so a Map.
const datumRows = new Map();  // "rcvr/datm": {tr, value, canvas, history}

function strip(row) {
  const canvas = row.canvas, ctx = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height, h0 = row.history;
  ctx.clearRect(0, 0, w, h);
  if (!h0.length) return;
  let lo = Infinity, hi = -Infinity;
  for (const [, v] of h0) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
  if (hi === lo) { hi += 1; lo -= 1; }
  ctx.strokeStyle = "#1f5f99";
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  h0.forEach(([t, v], i) => {
    const x = w - (page.now - t) / 60 * w, y = h - 2 - (v - lo) / (hi - lo) * (h - 4);
    if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y);
  });
  ctx.lineTo(w, h - 2 - (h0[h0.length - 1][1] - lo) / (hi - lo) * (h - 4));
  ctx.stroke();
}

// A new load of the aircraft: its charts start afresh.
export function forgetHistory() {
  for (const row of datumRows.values()) row.history.length = 0;
}

export function showDatums(s) {
  for (const d of s.datums) {
    const key = d.receiver + "/" + d.datum;
    let row = datumRows.get(key);
    if (!row) {
      const tr = document.createElement("tr");
      const name = document.createElement("td");
      name.className = "name";
      name.title = "Set this datum in the controls";
      name.textContent = key + " " + d.form;
      name.addEventListener("click", () => nameDatum(d.receiver, d.datum));
      const value = document.createElement("td");
      value.className = "value";
      value.dataset.datum = key;
      const chart = document.createElement("td");
      const canvas = document.createElement("canvas");
      canvas.className = "strip"; canvas.width = 180; canvas.height = 26;
      chart.append(canvas);
      const expect = document.createElement("td");
      const button = document.createElement("button");
      button.textContent = "expect";
      button.dataset.expect = key;
      button.dataset.sends = "";
      button.title = "Record that this datum holds its value now: an <expt> of the recording at this frame";
      button.addEventListener("click", () => expectNow(row));
      expect.append(button);
      tr.append(name, value, chart, expect);
      datums.append(tr);
      row = { tr, value, canvas, history: [], receiver: d.receiver, datum: d.datum, number: d.number };
      datumRows.set(key, row);
    }
    if (row.value.textContent !== d.value) row.value.textContent = d.value;
    row.number = d.number;
    const h = row.history;
    while (h.length && (h[0][0] < page.now - 60 || h[h.length - 1][0] > page.now)) {
      if (h[h.length - 1][0] > page.now) h.length = 0; else h.shift();
    }
    h.push([page.now, d.number]);
    strip(row);
  }
  keepOnly(datumRows, new Set(s.datums.map((d) => d.receiver + "/" + d.datum)), (row) => row.tr.remove());
}
