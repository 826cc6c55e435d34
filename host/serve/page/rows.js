// A table of any number of rows that holds in the document only those in
// and near its view: a spacer row above and one below stand for the others,
// every row one row high. The items stay in the caller's Map, by key; a row
// is made as it comes near the view and written only when its item changed
// while it is in the document, so a frame costs what is seen and what
// changed, not what exists.

const kRowHeight = 20;    // px, as the style sets it (.rows td)
const kView = 400;        // px, the box's largest height (.rows)
const kAround = 50;       // rows kept in the document above and below the view

export class RowWindow {
  // box scrolls; body is its table's tbody; make(item) gives a row's cells
  // their lasting attributes, texts(item) the text of each cell; order(item),
  // when given, the number the rows are sorted by (else the Map's order).
  constructor(box, body, columns, { make, texts, order }) {
    Object.assign(this, { box, body, make, texts, order });
    this.items = new Map();
    this.keys = [];            // every item's key, in the table's order
    this.rows = new Map();     // key: {tr, cells, texts}, those in the document
    this.from = this.to = 0;   // keys[from, to) are in the document
    this.top = 0;              // the box's scroll, as last seen
    this.restructured = true;  // items came or went since drawn
    this.dirty = null;         // keys changed since drawn; null: every one
    this.above = spacer(columns);
    this.below = spacer(columns);
    body.replaceChildren(this.above, this.below);
    let due = 0;
    box.addEventListener("scroll", () => {
      this.top = box.scrollTop;
      if (due) return;
      const run = () => { cancelAnimationFrame(due.frame); clearTimeout(due.late); due = 0; this.draw(); };
      due = { frame: requestAnimationFrame(run), late: setTimeout(run, 250) };
    }, { passive: true });
  }

  // Every item anew (a whole state): the Map is the caller's, kept by key.
  all(items) {
    this.items = items;
    this.restructured = true;
    this.dirty = null;
  }
  // An item set or gone in the Map since the last draw.
  changed(key, isNew) {
    if (isNew || !this.items.has(key)) this.restructured = true;
    if (this.dirty) this.dirty.add(key);
  }

  draw() {
    if (this.restructured) this.sort();
    const keys = this.keys, n = keys.length;
    // A table that shrank has its scroll taken back by the browser: so here.
    this.top = Math.max(0, Math.min(this.top, n * kRowHeight - kView));
    const first = Math.max(0, Math.floor(this.top / kRowHeight) - kAround);
    const last = Math.min(n, Math.ceil((this.top + kView) / kRowHeight) + kAround);
    const written = new Set();
    if (this.restructured || first >= this.to || last <= this.from) {
      const kept = new Map();
      const trs = [];
      for (let i = first; i < last; ++i) {
        const row = this.row(keys[i], written);
        kept.set(keys[i], row);
        trs.push(row.tr);
      }
      this.rows = kept;
      this.body.replaceChildren(this.above, ...trs, this.below);
    } else {
      for (let i = this.from; i < first; ++i) this.drop(keys[i]);
      for (let i = last; i < this.to; ++i) this.drop(keys[i]);
      if (first < this.from) {
        this.above.after(...keys.slice(first, this.from).map((key) => this.row(key, written).tr));
      }
      if (last > this.to) {
        this.below.before(...keys.slice(this.to, last).map((key) => this.row(key, written).tr));
      }
    }
    this.from = first;
    this.to = last;
    this.restructured = false;
    this.above.style.height = first * kRowHeight + "px";
    this.below.style.height = (n - last) * kRowHeight + "px";
    // Only the rows in the document are written: those that changed, or
    // every one when that is fewer to look at.
    const dirty = this.dirty;
    const look = !dirty || dirty.size > this.rows.size ? this.rows.keys() : dirty;
    for (const key of look) {
      const row = this.rows.get(key);
      if (row && !written.has(key)) this.write(row, this.items.get(key));
    }
    this.dirty = new Set();
  }

  // The keys in the table's order: the Map's, or sorted when the order is
  // not already kept (new ids come last, as they grow).
  sort() {
    this.keys = Array.from(this.items.keys());
    if (!this.order) return;
    const order = this.keys.map((key) => this.order(this.items.get(key)));
    for (let i = 1; i < order.length; ++i) {
      if (order[i - 1] > order[i]) {
        const at = new Map(this.keys.map((key, n) => [key, order[n]]));
        this.keys.sort((a, b) => at.get(a) - at.get(b));
        return;
      }
    }
  }
  row(key, written) {
    let row = this.rows.get(key);
    if (row) return row;
    const item = this.items.get(key);
    const tr = document.createElement("tr");
    const cells = this.texts(item).map(() => tr.appendChild(document.createElement("td")));
    this.make(cells, item);
    row = { tr, cells, texts: [] };
    this.rows.set(key, row);
    this.write(row, item);
    written.add(key);
    return row;
  }
  write(row, item) {
    this.texts(item).forEach((text, n) => {
      if (row.texts[n] !== text) row.cells[n].textContent = row.texts[n] = text;
    });
  }
  drop(key) {
    const row = this.rows.get(key);
    if (!row) return;
    row.tr.remove();
    this.rows.delete(key);
  }
}

function spacer(columns) {
  const tr = document.createElement("tr");
  tr.className = "spacer";
  tr.setAttribute("aria-hidden", "true");
  const td = tr.appendChild(document.createElement("td"));
  td.colSpan = columns;
  return tr;
}
