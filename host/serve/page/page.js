// What every part of the page shares: the token, the session's state as
// the page last heard it, and how the page talks to the server.

const token = new URLSearchParams(location.search).get("token") || "";
export const query = "?token=" + encodeURIComponent(token);
export const $ = (id) => document.getElementById(id);

// The page's view of the session. `last` is the state last shown: controls
// that stop being edited show it again; `restarts` says which load of the
// aircraft the page shows (a restart starts a new one).
export const page = { zoom: 1, paused: false, now: 0, live: false, last: null, restarts: -1 };

// The server's answer as {error} or {warning} or {}; a request that does
// not reach the server is an error too, never thrown.
export function post(path, body) {
  return fetch(path + query, { method: "POST", headers: { "Content-Type": "application/json" },
                               body: JSON.stringify(body) })
    .then((r) => r.text().then((t) => {
      let answer = {};
      try { answer = JSON.parse(t); } catch (e) { answer = { error: t.trim() }; }
      if (!r.ok && !answer.error) answer.error = "answered " + r.status;
      return r.ok ? answer : { error: answer.error };
    }), () => ({ error: "not given: no connection to the session" }));
}
// What the server answered, beside whatever sent it.
export function say(where, answer) {
  const kind = answer.error ? "error" : answer.warning ? "warning" : "";
  where.dataset.said = kind;
  where.textContent = answer.error ? "refused: " + answer.error
                    : answer.warning ? "warning: " + answer.warning : "";
}
// A number as a directive's item: the same double when read back.
export const item = (v) => String(Number(v));
export const quoted = (text) => "\"" + text + "\"";
// At most 6 significant digits, as the timeline shows numbers.
export const shortly = (v) => String(Number(v.toPrecision(6)));
// Rows of a table kept for what the state holds now, and no others.
export function keepOnly(rows, present, remove) {
  for (const [key, row] of rows) {
    if (!present.has(key)) { remove(row); rows.delete(key); }
  }
}
// A value a plug-in set as a float shows as that float's shortest text
// (119.05, not 119.05000305175781); read back, it is the same float.
export function numberText(v) {
  if (v === undefined || v === null) return "";
  if (Math.fround(v) === v) {
    for (let digits = 1; digits <= 9; ++digits) {
      const shorter = Number(v.toPrecision(digits));
      if (Math.fround(shorter) === v) return String(shorter);
    }
  }
  return String(v);
}
