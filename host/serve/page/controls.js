// The controls: what the definition can set, each row following the
// session's value until the user changes it.
import { $, item, numberText, page, quoted, say, shortly } from "./page.js";
import { give } from "./connection.js";

// Each control's row shows the session's values; a field the user changed
// keeps the user's value until it is given (and taken) or Escape drops it.
// A field that is empty or not a number is refused here, never sent as 0.
class Refusal extends Error {
  constructor(field, text) { super(text); this.field = field; }
}
function number(field, what) {
  const text = field.value.trim();
  if (field.validity && field.validity.badInput) throw new Refusal(field, what + " is not a number");
  if (text === "") throw new Refusal(field, what + " is empty: give a number");
  const value = Number(text);
  if (!Number.isFinite(value)) throw new Refusal(field, what + " is not a number");
  return item(value);
}
function text(field, what) {
  if (field.value === "") throw new Refusal(field, what + " is empty");
  return field.value;
}
// Shows a value of the session in a field, unless the user is changing it.
function follow(field, value) {
  if (field.dataset.edited !== undefined) return;
  if (field.type === "checkbox") field.checked = Boolean(value);
  else if (field.value !== value) field.value = value;
}
const controls = [];
function control(name, directive, show) {
  const row = document.querySelector('[data-control="' + name + '"]');
  const c = { row, directive, show, said: row.querySelector(".said"), settle: null };
  const edited = (field) => { field.dataset.edited = ""; field.removeAttribute("aria-invalid"); };
  for (const field of row.querySelectorAll("input, select")) {
    field.addEventListener("keydown", (e) => {
      if (e.key === "Enter") { e.preventDefault(); send(c); }
      else if (e.key === "Escape") { e.preventDefault(); drop(c); }
    });
    if (field.dataset.which !== undefined) {
      // It names what the other fields show (an engine, a datum, a radio):
      // they show that one's values.
      const again = () => { field.removeAttribute("aria-invalid"); if (page.last) c.show(page.last); };
      field.addEventListener("input", again);
      field.addEventListener("change", again);
    } else if (field.type === "checkbox") {
      field.addEventListener("change", () => { edited(field); send(c); });
    } else {
      // A field emptied by a script fires only "change".
      field.addEventListener("input", () => edited(field));
      field.addEventListener("change", () => edited(field));
    }
  }
  const set = row.querySelector("button.set");
  if (set) set.addEventListener("click", () => send(c));
  controls.push(c);
  return c;
}
function drop(c) {
  for (const field of c.row.querySelectorAll("[data-edited]")) delete field.dataset.edited;
  c.settle = null;
  if (page.last) c.show(page.last);
}
function send(c) {
  if (!page.live) return;
  let directive;
  for (const field of c.row.querySelectorAll("[aria-invalid]")) field.removeAttribute("aria-invalid");
  try {
    directive = c.directive();
  } catch (refused) {
    if (!(refused instanceof Refusal)) throw refused;
    refused.field.setAttribute("aria-invalid", "true");
    c.said.dataset.said = "error";
    c.said.textContent = "not given: " + refused.message;
    return;
  }
  say(c.said, {});
  give(directive).then((answer) => {
    say(c.said, answer);
    // Taken: the fields follow the session again once a frame has applied it.
    if (!answer.error && page.last) c.settle = { frame: page.last.frame, restarts: page.last.restarts };
  });
}

control("engine", () => "<engn> " + number($("engine"), "the engine") + " " +
                        number($("engineState"), "the state"),
  (s) => follow($("engineState"), numberText(s.aircraft.engines[$("engine").value.trim()])));
control("lever", () => "<levr> " + number($("lever"), "the lever"),
  (s) => follow($("lever"), numberText(s.aircraft.lever)));
control("datum", () => "<datm> " + quoted(text($("datumReceiver"), "the receiver")) + " " +
                       quoted(text($("datumTag"), "the datum")) + " " + $("datumForm").value + " " +
                       number($("datumValue"), "the value"),
  (s) => {
    const d = s.datums.find((x) => x.receiver === $("datumReceiver").value && x.datum === $("datumTag").value);
    follow($("datumValue"), d ? numberText(d.number) : "");
    if (d) follow($("datumForm"), d.form);
  });
control("radio", () => "<radi> " + $("radio").value + " " + number($("radioActive"), "the active value") +
                       " " + number($("radioStandby"), "the standby value"),
  (s) => {
    const r = s.aircraft.radios.find((x) => String(x.radio) === $("radio").value);
    follow($("radioActive"), r ? numberText(r.active) : "");
    follow($("radioStandby"), r ? numberText(r.standby) : "");
  });
for (const row of document.querySelectorAll("[data-vector]")) {
  const box = row.querySelector(".fields");
  const names = row.dataset.vector === "position" ? ["x", "y", "z"] : ["first", "second", "third"];
  const inputs = names.map((n) => {
    const i = document.createElement("input");
    i.type = "number"; i.step = "any";
    i.setAttribute("aria-label", row.dataset.vector + " " + n);
    box.append(i);
    return i;
  });
  const b = document.createElement("button");
  b.textContent = "set";
  b.className = "set";
  box.append(b);
  control(row.dataset.control, () => "<" + row.dataset.directive + "> " +
                                     inputs.map((i, n) => number(i, "the " + names[n] + " value")).join(" "),
    (s) => s.aircraft[row.dataset.vector].forEach((v, n) => follow(inputs[n], numberText(v))));
}
control("keys", () => "<keyi> " + ($("keyInput").checked ? "on" : "off"),
  (s) => follow($("keyInput"), s.aircraft.keyInput));

export function showControls(s) {
  for (const c of controls) {
    if (c.settle && (s.frame > c.settle.frame || s.restarts !== c.settle.restarts)) {
      c.settle = null;
      for (const field of c.row.querySelectorAll("[data-edited]")) delete field.dataset.edited;
    }
    c.show(s);
  }
  const a = s.aircraft;
  $("engines").textContent = Object.entries(a.engines).map(([e, st]) => "engine " + e + ": " + st).join(", ");
  $("leverText").textContent = "lever " + shortly(a.lever) + ", engine gets " + shortly(a.throttle);
}

// The datum control names the datum given (a click on its name in the data bus).
export function nameDatum(receiver, datum) {
  $("datumReceiver").value = receiver;
  $("datumTag").value = datum;
  if (page.last) controls.find((c) => c.row.dataset.control === "datum").show(page.last);
}
