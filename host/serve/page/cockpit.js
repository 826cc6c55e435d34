// The cockpit: the gauges' pictures, the clicks on them and the keys that
// reach the plug-ins, and the page's own shortcuts outside it.
import { $, keepOnly, numberText, page, quoted, say } from "./page.js";
import { command, give } from "./connection.js";

// Keyed by names an aircraft chooses, so a Map.
const gauges = new Map();     // id: {figure, img, width, height, type}

// Keys reach the plug-ins only while the cockpit has the focus, so that Tab,
// Enter and Space do on the rest of the page what they do on any page.
const cockpit = $("cockpit");
const takeKeys = () => cockpit.focus({ preventScroll: true });
cockpit.addEventListener("focus", () => {
  $("cockpitNote").textContent = "Keys go to the plug-ins as <keyp> with the key's Windows " +
    "virtual-key code (the letter C is 67). Escape gives the keyboard back to the page.";
});
cockpit.addEventListener("blur", () => {
  $("cockpitNote").textContent = "A left click is click kind 1, a right click kind 2, at the " +
    "picture's pixel. Click the gauges to give them the keyboard.";
});
cockpit.addEventListener("mousedown", takeKeys);

function gaugeFor(id, type, width, height) {
  let g = gauges.get(id);
  if (g) return g;
  const figure = document.createElement("figure");
  figure.dataset.gauge = type;
  const frame = document.createElement("div");
  frame.className = "picture";
  const img = document.createElement("img");
  img.alt = type + " gauge";
  img.draggable = false;
  frame.append(img);
  const caption = document.createElement("figcaption");
  caption.textContent = id + "  " + width + " x " + height;
  const tuned = document.createElement("div");
  tuned.className = "tuned";
  figure.append(frame, caption, tuned);
  $("gauges").append(figure);
  g = { figure, frame, caption, tuned, img, width, height, type, id, areas: "", radios: "" };
  gauges.set(id, g);
  sizeGauge(g);
  const pixel = (e) => {
    const box = img.getBoundingClientRect();
    return [Math.min(g.width - 1, Math.max(0, Math.floor((e.clientX - box.left) / page.zoom))),
            Math.min(g.height - 1, Math.max(0, Math.floor((e.clientY - box.top) / page.zoom)))];
  };
  // <clik> names a gauge by its type and reaches the first of that type.
  const click = (e, kind) => {
    takeKeys();
    if (!page.live) return;
    if (g.id !== g.type) {
      say($("cockpitSaid"), { warning: "not given: a click reaches only the first gauge of a type" });
      return;
    }
    const [x, y] = pixel(e);
    give("<clik> " + quoted(g.type) + " " + x + " " + y + " " + kind)
      .then((answer) => say($("cockpitSaid"), answer));
  };
  img.addEventListener("click", (e) => click(e, 1));
  img.addEventListener("contextmenu", (e) => { e.preventDefault(); click(e, 2); });
  img.addEventListener("mousemove", (e) => { const [x, y] = pixel(e);
    $("where").textContent = id + " (" + x + ", " + y + "): left = kind 1, right = kind 2"; });
  img.addEventListener("mouseleave", () => { $("where").textContent = ""; });
  return g;
}
// The click areas the server found, outlined over the picture in its own
// pixels (so at any zoom); shown while "show click areas" is ticked.
function showAreas(g, areas, notFound) {
  const text = JSON.stringify([areas, notFound]);
  if (g.areas === text) return;
  g.areas = text;
  for (const old of g.frame.querySelectorAll(".area")) old.remove();
  for (const area of areas) {
    for (const [x, y, w, h] of area.rects) {
      const box = document.createElement("div");
      box.className = "area";
      box.dataset.area = String(area.number);
      box.style.left = (100 * x / g.width) + "%";
      box.style.top = (100 * y / g.height) + "%";
      box.style.width = (100 * w / g.width) + "%";
      box.style.height = (100 * h / g.height) + "%";
      const number = document.createElement("b");
      number.textContent = String(area.number);
      box.append(number);
      g.frame.append(box);
    }
  }
  g.caption.textContent = g.id + "  " + g.width + " x " + g.height + "  " +
    (notFound ? "click areas not found" : areas.length + (areas.length === 1 ? " click area" : " click areas"));
}
function sizeGauge(g) {
  g.img.style.width = g.width * page.zoom + "px";
  g.img.style.height = g.height * page.zoom + "px";
}
export function applyPicture(p) {
  const g = gaugeFor(p.gauge, p.type, p.width, p.height);
  g.width = p.width; g.height = p.height;
  sizeGauge(g);
  g.img.src = "data:image/png;base64," + p.png;
  g.figure.dataset.pictures = String(Number(g.figure.dataset.pictures || 0) + 1);
}

// Windows virtual-key codes for what the browser calls the key.
function virtualKey(e) {
  const c = e.code || "";
  if (/^Key[A-Z]$/.test(c)) return c.charCodeAt(3);
  if (/^Digit[0-9]$/.test(c)) return c.charCodeAt(5);
  if (/^Numpad[0-9]$/.test(c)) return 96 + Number(c[6]);
  const f = /^F([0-9]{1,2})$/.exec(c);
  if (f && f[1] >= 1 && f[1] <= 24) return 111 + Number(f[1]);
  const named = new Map(Object.entries({ Backspace: 8, Tab: 9, Enter: 13, NumpadEnter: 13, ShiftLeft: 16, ShiftRight: 16,
    ControlLeft: 17, ControlRight: 17, AltLeft: 18, AltRight: 18, Pause: 19, CapsLock: 20,
    Space: 32, PageUp: 33, PageDown: 34, End: 35, Home: 36, ArrowLeft: 37,
    ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Insert: 45, Delete: 46,
    NumpadMultiply: 106, NumpadAdd: 107, NumpadSubtract: 109, NumpadDecimal: 110,
    NumpadDivide: 111, Semicolon: 186, Equal: 187, Comma: 188, Minus: 189, Period: 190,
    Slash: 191, Backquote: 192, BracketLeft: 219, Backslash: 220, BracketRight: 221, Quote: 222 }));
  return named.get(c) || 0;
}
cockpit.addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    e.preventDefault();
    cockpit.blur();
    return;
  }
  if (e.ctrlKey || e.metaKey || e.repeat) return;
  const code = virtualKey(e);
  if (!code) return;
  e.preventDefault();
  if (page.live) give("<keyp> " + code).then((answer) => say($("cockpitSaid"), answer));
});

// Shortcuts of the page, outside the cockpit and outside a field one types in.
function typesText(el) {
  if (!el) return false;
  if (el.isContentEditable || el.tagName === "TEXTAREA" || el.tagName === "SELECT") return true;
  return el.tagName === "INPUT" && !["checkbox", "radio", "button", "range"].includes(el.type);
}
export const pauseOrGoOn = () => { if (page.live) command({ command: page.paused ? "resume" : "pause" }); };
export const stepOne = () => { if (page.live && page.paused) command({ command: "step" }); };
document.addEventListener("keydown", (e) => {
  if (e.defaultPrevented || cockpit.contains(e.target) || typesText(e.target)) return;
  if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
  const key = e.key.toLowerCase();
  if (key === "p") { e.preventDefault(); pauseOrGoOn(); }
  else if (key === "s") { e.preventDefault(); stepOne(); }
});

function keyName(code) {
  if ((code >= 65 && code <= 90) || (code >= 48 && code <= 57)) return String.fromCharCode(code);
  return "";
}
let shownKeys = "";
export function showKeys(keys) {
  const text = JSON.stringify(keys);
  if (text === shownKeys) return;
  shownKeys = text;
  const box = $("keys");
  box.textContent = keys.length ? "keys of the definition: " : "";
  for (const code of keys) {
    const b = document.createElement("button");
    b.textContent = "key " + code + (keyName(code) ? " (" + keyName(code) + ")" : "");
    b.dataset.key = code;
    b.disabled = !page.live;
    b.addEventListener("click", () => give("<keyp> " + code).then((answer) => say($("cockpitSaid"), answer)));
    box.append(b);
  }
}

// The radios a gauge's clicks tune, as the session holds them now.
const radioNames = new Map([[1, "COM"], [8, "transponder"], [64, "ADF"]]);
function showTuned(g, radios, held) {
  const lines = radios.map((r) => {
    const now = held.find((x) => x.radio === r.radio && x.unit === r.unit);
    const name = (radioNames.get(r.radio) || "radio " + r.radio) + (r.unit ? " " + r.unit : "");
    const text = now ? name + " active " + numberText(now.active) + " standby " + numberText(now.standby)
                     : name + " not tuned yet";
    return [r.radio + "/" + r.unit, text];
  });
  const text = JSON.stringify(lines);
  if (g.radios === text) return;
  g.radios = text;
  g.tuned.textContent = "";
  for (const [key, line] of lines) {
    const div = document.createElement("div");
    div.dataset.radio = key;
    div.textContent = line;
    g.tuned.append(div);
  }
}

export function showGauges(s) {
  for (const g of s.gauges) {
    const shown = gaugeFor(g.gauge, g.type, g.width, g.height);
    showAreas(shown, g.areas || [], g.areasNotFound || "");
    showTuned(shown, g.radios || [], s.aircraft.radios);
  }
  keepOnly(gauges, new Set(s.gauges.map((g) => g.gauge)), (g) => g.figure.remove());
  showKeys(s.keys);
}

$("zoom").addEventListener("change", (e) => {
  page.zoom = Number(e.target.value);
  for (const g of gauges.values()) sizeGauge(g);
});
$("areas").addEventListener("change", (e) => document.body.classList.toggle("areas", e.target.checked));
