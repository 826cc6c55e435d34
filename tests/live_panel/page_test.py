"""The live panel's page as a person uses it, in headless Chromium: its
controls show the session's state, the keyboard reaches the plug-ins only
from the cockpit, a lost session and a refused input cannot be missed, and
the page fits a small window.

    page_test.py STANDIN [--wine PREFIX] AIRCRAFT_FOLDER [--may-skip]

With --wine, STANDIN is the Windows build's, run under Wine with the prefix.
With --may-skip, a machine without Chromium skips the test (exit 77).
"""
import json
import os
import re
import stat
import sys
import time
import unittest
import urllib.error
import urllib.request

from browser_support import PanelCase, available, browser
from serve_support import Serving, Standin, copy_aircraft

STANDIN, (AIRCRAFT_FOLDER, *FLAGS) = Standin.from_arguments(sys.argv[1:])
MAY_SKIP = "--may-skip" in FLAGS

if available():
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait


def fields(case, control):
    return case.find(f'[data-control="{control}"] input')


def values(case, control):
    return [field.get_attribute("value") for field in fields(case, control)]


def said(case, control):
    """What the page says beside a control: its kind and its text."""
    found = case.find(f'[data-control="{control}"] [data-said]')
    return found[0].get_attribute("data-said"), found[0].text


class ThePage(PanelCase, unittest.TestCase):
    def serve(self, *options, port=0):
        live = os.path.join(self.folder, "live", "kx9", "aircraft.txt")
        if not os.path.exists(live):
            copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "live"))
        self.serving = Serving(STANDIN, live, *options, port=port)
        return self.serving

    def open(self, width=1366, height=768):
        self.driver = browser()
        self.driver.set_window_size(width, height)
        self.driver.get(self.serving.url)
        self.wait("the page live", lambda: self.attribute("[data-connection]", "data-connection") == "live")
        self.wait("the first state", lambda: self.attribute("[data-time]", "data-time") not in (None, "0"))

    def time(self):
        return float(self.attribute("[data-time]", "data-time"))

    def recorded_inputs(self):
        """The inputs of the recording so far: what follows its first <when>
        (the session plays none of the definition's)."""
        with urllib.request.urlopen(self.attribute("#download", "href"), timeout=10) as answer:
            text = answer.read().decode()
        return text[text.find("<when>"):] if "<when>" in text else ""

    def give_in(self, control, *typed):
        """Types into each field of a control's row (None leaves one as it
        is, "" empties it) and sets it."""
        for field, value in zip(fields(self, control), typed):
            if value is None:
                continue
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys(Keys.DELETE)
            if value:
                field.send_keys(value)
        self.find(f'[data-control="{control}"] button.set')[0].click()

    def test_controls_follow_the_sessions_state(self):
        self.serve("--paused")
        self.open()
        self.driver.find_element(By.ID, "step").click()
        self.wait("the set-up applied", lambda: self.time() == 0.05)
        # The definition's set-up, as the session holds it.
        at_start = {"position": ["1200", "-340", "15"], "orientation": ["0", "0.35", "0"],
                    "acceleration": ["0", "30.27777", "0"], "lever": ["0.8"],
                    "radio": ["118.1", "121.5"], "engine": ["1", "1"]}
        for control, shown in at_start.items():
            with self.subTest(control):
                self.assertEqual(values(self, control), shown)
        # A field being edited keeps what the user typed; the others follow.
        x = fields(self, "position")[0]
        x.send_keys(Keys.CONTROL, "a")
        x.send_keys("5")
        self.driver.find_element(By.CSS_SELECTOR, '[data-speed="4"]').click()
        self.driver.find_element(By.ID, "pause").click()
        # <when> 5.0 moves the lever to 1 and turns key input off, 5.6 on
        # again; 6.0 gives a <posn>, 7.0 the ADF and an acceleration.
        self.wait("7 s into the flight", lambda: self.time() >= 7.05, seconds=30)
        after = {"position": ["5", "-318", "15"], "lever": ["1"],
                 "acceleration": ["0", "-15.138885", "0"], "engine": ["1", "4"]}
        for control, shown in after.items():
            with self.subTest(control):
                self.assertEqual(values(self, control), shown)
        self.assertIn("lever 1,", self.text('[data-control="lever"]'))
        self.assertTrue(fields(self, "keys")[0].is_selected())
        # Escape drops the edit: the field shows the session's value again.
        x.send_keys(Keys.ESCAPE)
        self.wait("the position's x followed", lambda: values(self, "position")[0] == "1260")
        # The radio row shows the radio it names: the ADF has its own values.
        self.driver.find_element(By.CSS_SELECTOR, '#radio option[value="64"]').click()
        self.assertEqual(values(self, "radio"), ["1025.5", "0"])

    def test_a_field_empty_or_not_a_number_is_refused_beside_its_control(self):
        self.serve("--no-events")
        self.open()
        self.driver.find_element(By.CSS_SELECTOR, '#radio option[value="64"]').click()
        for control, typed, why in (("lever", [""], "the lever is empty"),
                                    ("lever", ["1e"], "the lever is not a number"),
                                    ("engine", [None, ""], "the state is empty"),
                                    ("position", ["", None, None], "the x value is empty"),
                                    ("radio", [None, ""], "the standby value is empty"),
                                    ("datum", [None, None, ""], "the value is empty"),
                                    ("datum", ["", None, None], "the receiver is empty")):
            with self.subTest(control=control, typed=typed):
                self.give_in(control, *typed)
                kind, text = said(self, control)
                self.assertEqual(kind, "error")
                self.assertTrue(text.startswith("not given: " + why), text)
                self.find(f'[data-control="{control}"] input')[0].send_keys(Keys.ESCAPE)
        # The one input given reaches the session; none of the refused did.
        self.give_in("lever", "0.5")
        self.wait("the lever at 0.5", lambda: "lever 0.5," in self.text('[data-control="lever"]'))
        self.assertRegex(self.recorded_inputs(), r"^<when> [0-9.]+\n<levr> 0\.5\n(<stop>.*\n)?$")
        self.assertEqual(said(self, "lever"), ("", ""))

    def test_keys_reach_the_plugins_only_from_the_cockpit(self):
        self.serve("--no-events")
        self.open()
        active = lambda: self.driver.switch_to.active_element.get_attribute("id")
        keys = lambda *typed: ActionChains(self.driver).send_keys(*typed).perform()
        # Tab and Shift+Tab move the focus; Space and Enter press the button
        # that has it (the counts, which show the errors and warnings).
        self.driver.find_element(By.TAG_NAME, "h1").click()
        keys(Keys.TAB)
        first = active()
        keys(Keys.TAB)
        second = active()
        self.assertNotEqual(first, second)
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
        self.assertEqual(active(), first)
        self.driver.find_element(By.ID, "counts").click()
        self.assertTrue(self.driver.find_element(By.ID, "problems").is_displayed())
        keys(Keys.SPACE)
        self.assertFalse(self.driver.find_element(By.ID, "problems").is_displayed())
        keys(Keys.ENTER)
        self.assertTrue(self.driver.find_element(By.ID, "problems").is_displayed())
        # The page's own keys, outside the cockpit: P pauses and goes on, S
        # steps one frame; typed into a field, P is a letter.
        self.driver.find_element(By.TAG_NAME, "h1").click()
        keys("p")
        self.wait("the pause", lambda: self.attribute("[data-paused]", "data-paused") == "true")
        before = self.time()
        keys("s")
        self.wait("one frame", lambda: abs(self.time() - before - 0.05) < 1e-9)
        self.driver.find_element(By.ID, "datumTag").click()
        keys("p")
        keys(Keys.ESCAPE)
        time.sleep(0.5)
        self.assertEqual(self.attribute("[data-paused]", "data-paused"), "true")
        self.driver.find_element(By.TAG_NAME, "h1").click()
        keys("p")
        self.wait("the run going", lambda: self.attribute("[data-paused]", "data-paused") == "false")
        # A click on the cockpit, beside the gauges, gives it the keyboard:
        # the canopy key C (67) moves the canopy.
        cockpit = self.driver.find_element(By.CSS_SELECTOR, "[data-cockpit]")
        ActionChains(self.driver).move_to_element_with_offset(
            cockpit, cockpit.rect["width"] // 2 - 4, 0).click().perform()
        self.assertEqual(active(), "cockpit")
        keys("c")
        self.wait("the canopy moving",
                  lambda: (self.text('[data-part="canopy"]') or "0") not in ("", "0"))
        # Escape gives the keyboard back to the page.
        keys(Keys.ESCAPE)
        self.assertNotEqual(active(), "cockpit")
        keys(Keys.TAB)
        recorded = self.recorded_inputs()
        self.assertIn("<keyp> 67\n", recorded)
        for key in (9, 13, 27, 32, 80, 83):
            self.assertNotIn(f"<keyp> {key}\n", recorded)

    def test_a_page_that_joins_late_shows_the_whole_state(self):
        # What the session holds before the page opens: a part moved, world
        # objects made, a datum given; the page is sent changes only after.
        self.serve("--no-events")
        for directive in ("<engn> 1 4", "<keyp> 67", "<keyp> 71", '<datm> "test" "late" int 640'):
            self.give(directive)
        self.driver = browser()
        self.driver.get(self.serving.url)
        self.wait("the part moved", lambda: (self.text('[data-part="canopy"]') or "0") not in ("", "0"))
        self.wait("the objects", lambda: "puff" in self.driver.find_element(By.ID, "world").text)
        self.assertEqual(self.text('[data-datum="test/late"]'), "640")
        self.wait("the gear doors", lambda: self.text('[data-part="gear_door_left"]') is not None)
        # Paused, the page shows what a page opened now is sent whole.
        self.driver.find_element(By.ID, "pause").click()
        self.wait("paused", lambda: self.attribute("[data-paused]", "data-paused") == "true")
        time.sleep(0.5)
        shown = {what: self.driver.find_element(By.ID, what).text for what in ("parts", "world", "clock")}
        late = browser()
        try:
            late.get(self.serving.url)
            for what, text in shown.items():
                WebDriverWait(late, 20).until(
                    lambda d: d.find_element(By.ID, what).text == text,
                    f"{what} as the first page shows it: {text[:200]}")
        finally:
            late.quit()

    def test_thousands_of_lines_keep_only_a_window_of_them_in_the_document(self):
        # 5,000 lines in 2.5 s, after the definition's own events.
        copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "live"))
        definition = os.path.join(self.folder, "live", "kx9", "aircraft.txt")
        with open(definition) as text:
            kept = text.read()
        last = max(float(t) for t in re.findall(r"^<when> ([0-9.]+)", kept, re.M))
        # Stopping after them, as a definition with events so late would.
        with open(definition, "w") as out:
            out.write(re.sub(r"^<stop> \S+", "<stop> 30", kept, flags=re.M))
        at = f"{last + 1:.2f}"
        with open(definition, "a") as out:
            for n in range(5000):
                if n % 100 == 0:
                    out.write(f"\n<when> {last + 1 + n // 100 * 0.05:.2f}\n")
                out.write(f'<datm> "test" "many" int {n}\n')
        self.serve("--speed", "4")
        self.open()
        self.wait("the lines", lambda: "many = 4999" in (self.text("#timeline") or ""), seconds=60)
        spans = lambda: self.driver.execute_script(
            "return [...document.querySelectorAll('#timeline span')].map((s) => s.textContent)")
        # The last lines in view, and only a window of them in the document.
        shown = spans()
        self.assertLess(len(shown), 1000)
        self.assertIn("many = 4999", shown[-1])
        numbers = lambda: [int(re.search(r"many = (\d+)", text).group(1))
                           for text in spans() if "many = " in text]
        # Scrolled to the top: the session's first lines, as the terminal
        # printed them.
        self.driver.execute_script("document.getElementById('timeline').scrollTop = 0")
        self.wait("the first lines", lambda: "many = 4999" not in "".join(spans()))
        self.assertLess(len(spans()), 1000)
        top = [text.rstrip("\n") for text in spans()[:40]]
        heading = [n for n, text in enumerate(top) if text.startswith("Serving ")]
        self.assertTrue(heading, top)
        printed = [line for line in self.serving.output().splitlines()
                   if not line.startswith("panel at ")][:len(top) - heading[0]]
        self.assertEqual(top[heading[0]:], printed)
        # Scrolled half way: the lines there, in order.
        self.driver.execute_script(
            "const box = document.getElementById('timeline'); box.scrollTop = box.scrollHeight / 2")
        self.wait("the middle", lambda: "many = 2500\n" in "".join(spans()))
        middle = numbers()
        self.assertEqual(middle, list(range(middle[0], middle[0] + len(middle))))
        self.assertNotIn(0, middle)
        self.assertNotIn(4999, middle)
        # The line in the middle of the view is one of those, with its time
        # to rewind to.
        box = self.find("#timeline")[0]
        line = self.driver.execute_script(
            "const box = arguments[0]; box.scrollIntoView({block: 'center'});"
            "const r = box.getBoundingClientRect();"
            "return document.elementFromPoint(r.left + 40, r.top + r.height / 2);", box)
        n = int(re.search(r"many = (\d+)", line.text).group(1))
        self.assertIn(n, middle)
        self.assertAlmostEqual(float(line.get_attribute("data-at")), float(at) + n // 100 * 0.05)

    def test_a_scene_of_thousands_keeps_only_a_window_of_rows_in_the_document(self):
        # 3,000 parts on C, the nth starting its movement n // 300 steps after
        # the press and stepping once a frame, so that a part's keyframe plus
        # n // 300 is the same for every part (and the parts come in the
        # list's order); and 1,500 puffs a cycle.
        parts = 3000
        definition = copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "live"))
        with open(os.path.join(os.path.dirname(definition), "modules", "pc", "KeyMoves.txt"), "w") as out:
            out.write(f"<numP> {parts}\n<Part>\n" + "".join(
                f'"KX9 Kestrel" 67 part{n:04d} "0,{n // 300}" "0.01,0,0" "0,0,0" NULL\n'
                for n in range(parts)))
        with open(definition) as text:
            kept = text.read()
        with open(definition, "w") as out:
            out.write(re.sub(r"<num_> 3\n  <arry> .*\n", "<num_> 1500\n  <arry>" + ' "puff"' * 1500 + "\n",
                             kept))
        self.serve("--paused", "--no-events")
        self.open()
        self.give("<keyp> 67")
        self.give("<engn> 1 4")
        self.step_to(0.65)
        rows = lambda table: self.driver.execute_script(
            "return [...document.querySelectorAll(arguments[0])].map((tr) => "
            "[...tr.cells].map((td) => [td.textContent, td.dataset.part]))", f"#{table} tr:not(.spacer)")

        def parts_shown():
            """The parts' rows in the document: each its own part's
            keyframe, in the list's order."""
            shown = rows("parts")
            self.assertLess(len(shown), 500)
            names = [name for (name, _), _ in shown]
            numbers = [int(name[4:]) for name in names]
            self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))))
            for (name, _), (keyframe, cell_part) in shown:
                self.assertEqual(cell_part, name)
            return numbers, {int(keyframe) + n // 300 for n, (_, (keyframe, _)) in zip(numbers, shown)}

        numbers, moved = parts_shown()
        self.assertEqual(numbers[0], 0)
        self.assertEqual(len(moved), 1, moved)
        self.assertGreater(min(moved), 9)
        view = self.into_view(self.find("#partsView")[0])
        middle_of = ("const r = arguments[0].getBoundingClientRect();"
                     "return document.elementFromPoint(r.left + 20, r.top + r.height / 2).textContent;")
        # Scrolled half way, to the end, back to the start: the rows there,
        # the one in the middle of the view where its place in the list puts it.
        for scrolled, near in (("box.scrollHeight / 2", parts // 2), ("box.scrollHeight", parts - 1), ("0", 0)):
            with self.subTest(scrolled=scrolled):
                self.driver.execute_script(f"const box = arguments[0]; box.scrollTop = {scrolled}", view)
                self.wait("the rows there", lambda: f"part{near:04d}" in [name for (name, _), _ in rows("parts")])
                numbers, keyframes = parts_shown()
                self.assertEqual(keyframes, moved)
                seen = int(self.driver.execute_script(middle_of, view)[4:])
                self.assertIn(seen, numbers)
                self.assertLess(abs(seen - near), 20)
        # Halfway down, the rows in view follow the session's frames.
        self.driver.execute_script("arguments[0].scrollTop = arguments[0].scrollHeight / 2", view)
        self.wait("the middle", lambda: "part1500" in [name for (name, _), _ in rows("parts")])
        self.step_to(0.75)
        self.wait("the keyframes two frames on", lambda: parts_shown()[1] == {min(moved) + 2})
        # The world objects in the order of their ids, the last ones at the end.
        world = self.into_view(self.find("#worldView")[0])
        ids = lambda: [int(id_model.split()[0]) for (id_model, _), *_ in rows("world")]
        first = ids()
        self.assertGreater(len(first), 50)
        self.assertLess(len(first), 500)
        self.assertEqual(first, sorted(first))
        self.driver.execute_script("arguments[0].scrollTop = arguments[0].scrollHeight", world)
        self.wait("the last objects", lambda: ids() and ids()[0] > first[-1])
        last = ids()
        self.assertLess(len(last), 500)
        self.assertEqual(last, sorted(last))
        self.assertEqual(self.driver.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return document.elementFromPoint(r.left + 20, r.bottom - 8).textContent.split(' ')[0]", world),
            str(last[-1]))
        # A frame's line of 3,000 keyframes shows its start and how much
        # more there is; a click on that opens it whole, and rewinds nothing.
        cut = self.find("#timeline [data-source='keyanim'] .more")
        self.assertTrue(cut)
        line = cut[-1].find_element(By.XPATH, "..")
        start, more = re.fullmatch(r"( *0\.\d\d s +keyanim +keyframes part.{1950,}) \u2026 ([\d,]+) more characters\n",
                                   line.get_attribute("textContent"), re.S).groups()
        self.driver.execute_script("arguments[0].click()", cut[-1])
        whole = line.get_attribute("textContent")
        self.assertEqual(len(whole), len(start) + int(more.replace(",", "")) + 1)
        self.assertTrue(whole.startswith(start))
        self.assertRegex(whole, r"part\d{4} \d+\n$")
        self.assertFalse(line.find_elements(By.CSS_SELECTOR, ".more"))
        time.sleep(0.5)
        self.assertEqual(self.time(), 0.75)

    def test_a_lost_session_is_shown_and_found_again(self):
        token_file = os.path.join(self.folder, "panel.token")
        first = self.serve("--no-events", "--token-file", token_file)
        if not STANDIN.wine:
            self.assertEqual(stat.S_IMODE(os.stat(token_file).st_mode), 0o600)
        self.open()
        url = first.url
        first.process.send_signal(STANDIN.stop_signal)
        gone = time.monotonic()
        self.wait("the page lost", lambda: self.attribute("[data-connection]", "data-connection") == "lost",
                  seconds=3)
        self.assertLess(time.monotonic() - gone, 3)
        self.assertEqual(first.stop(signalled=True), 0, first.errors())
        # Nothing can be sent meanwhile.
        for control in self.find("[data-control] input, [data-control] button, [data-sends]"):
            self.assertFalse(control.is_enabled(), control.get_attribute("outerHTML")[:80])
        # The same token file and port: the same URL, and the open page comes
        # back by itself.
        again = self.serve("--no-events", "--token-file", token_file, port=first.port)
        self.assertEqual(again.url, url)
        self.wait("the page live again",
                  lambda: self.attribute("[data-connection]", "data-connection") == "live", seconds=30)
        self.wait("the new session's frames", lambda: self.time() > 0)
        self.assertTrue(fields(self, "lever")[0].is_enabled())

    def test_a_token_file_is_its_owners_alone_and_replaces_nothing(self):
        live = os.path.join(self.folder, "live", "kx9", "aircraft.txt")
        copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "live"))
        def file(name, text, mode=0o600):
            path = os.path.join(self.folder, name)
            with open(path, "w") as written:
                written.write(text)
            os.chmod(path, mode)
            return path
        def held(path):
            if not os.path.isfile(path):
                return None
            with open(path, "rb") as read:
                return read.read()
        folder = os.path.join(self.folder, "a-folder")
        os.mkdir(folder)
        os.mkdir(os.path.join(os.path.dirname(live), "data"))
        cases = [("a file of another kind", [file("notes.txt", "call the tower\n")],
                  1, "is a file that is not a token file"),
                 ("the aircraft's definition", [live], 1, "is a file that is not a token file"),
                 ("a folder", [folder], 1, "is not a file"),
                 ("inside data/", [os.path.join(os.path.dirname(live), "data", "panel.token")],
                  1, "lies inside the aircraft's data/ folder"),
                 ("the recording's file", [os.path.join(self.folder, "out.txt"),
                                           "--record", os.path.join(self.folder, "out.txt")],
                  2, "--record and --token-file name the same file")]
        if not STANDIN.wine:
            cases.append(("a token others may read", [file("shared.token", "0" * 32 + "\n", 0o644)],
                          1, "may be read or written by others than its owner (mode 0644)"))
        for what, options, status, why in cases:
            with self.subTest(what):
                before = held(options[0])
                code, out, errors = STANDIN.run("serve", live, "--no-events", "--token-file",
                                                *options, timeout=60)
                self.assertEqual(code, status, errors)
                self.assertIn(why, errors)
                self.assertNotIn("panel at", out)
                self.assertEqual(held(options[0]), before)

    def test_refusals_and_warnings_are_shown_where_they_belong(self):
        trace = os.path.join(self.folder, "live.jsonl")
        # A trace that reaches its ceiling at once: a warning of the session.
        serving = self.serve("--no-events", "--trace", trace, "--trace-limit", "2000")
        self.open()
        self.wait("the warning counted", lambda: self.attribute("#counts", "data-warnings") == "1")
        self.assertEqual(self.attribute("#counts", "data-errors"), "0")
        self.driver.find_element(By.ID, "counts").click()
        self.assertIn("reached its ceiling", self.driver.find_element(By.ID, "problems").text)
        # An input the reader refuses is answered beside its control, in
        # the reader's words: what the server answers for it.
        for control, typed, directive in (
                ("datum", ["indx", "gear", "1.5"], '<datm> "indx" "gear" int 1.5'),
                ("engine", ["1", "2.5"], "<engn> 1 2.5")):
            with self.subTest(control):
                request = urllib.request.Request(
                    f"http://127.0.0.1:{serving.port}/input?token={serving.token}",
                    data=json.dumps({"directive": directive}).encode(),
                    headers={"Content-Type": "application/json"}, method="POST")
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    urllib.request.urlopen(request, timeout=10)
                self.assertEqual(refused.exception.code, 400)
                why = json.loads(refused.exception.read())["error"]
                self.give_in(control, *typed)
                self.wait("the refusal", lambda: said(self, control)[0] == "error")
                self.assertEqual(said(self, control), ("error", "refused: " + why))
        # A refused input is no error of the session.
        self.assertEqual(self.attribute("#counts", "data-errors"), "0")

    def test_a_small_window_has_one_column_and_nothing_off_its_edge(self):
        self.serve("--no-events")
        self.open(800, 600)
        self.wait("the gauges", lambda: len(self.find("[data-gauge] img")) == 2)
        fits = "return document.documentElement.scrollWidth <= window.innerWidth"
        for zoom in ("1", "4"):
            with self.subTest(zoom=zoom):
                self.driver.find_element(By.CSS_SELECTOR, f'#zoom option[value="{zoom}"]').click()
                self.assertTrue(self.driver.execute_script(fits),
                                self.driver.execute_script(
                                    "return [document.documentElement.scrollWidth, window.innerWidth]"))
        # A chart opened large fits the window too.
        self.wait("the data bus", lambda: self.chart("indn/hyso"))
        self.into_view(self.chart("indn/hyso")).click()
        self.assertTrue(self.driver.find_element(By.CSS_SELECTOR, "[data-big-chart]").is_displayed())
        self.assertTrue(self.driver.execute_script(fits))
        gauges = self.driver.find_element(By.ID, "cockpit").rect
        bus = self.driver.find_element(By.ID, "datums").rect
        self.assertGreater(bus["y"], gauges["y"] + gauges["height"], "the data bus is not below")

    def test_after_a_restart_the_page_shows_only_the_new_session(self):
        self.serve("--no-events")
        self.open()
        self.give_in("datum", "test", "only", "5")
        self.wait("the datum of this session", lambda: self.text('[data-datum="test/only"]') == "5")
        self.driver.find_element(By.ID, "restart").click()
        self.wait("the restart", lambda: self.text("#timeline") is not None
                  and "restarted from the page" in self.text("#timeline"))
        self.wait("the new session's bus", lambda: self.find('[data-datum="indn/pcom"]'))
        self.wait("the old datum gone", lambda: not self.find('[data-datum="test/only"]'))

    def test_rewind_shows_the_frame_and_going_on_branches(self):
        self.serve("--paused")
        self.open()
        self.driver.find_element(By.CSS_SELECTOR, '[data-speed="4"]').click()
        self.driver.find_element(By.ID, "pause").click()
        self.wait("3 s into the flight", lambda: self.time() >= 3, seconds=30)
        self.driver.find_element(By.ID, "pause").click()
        self.wait("paused", lambda: self.attribute("[data-paused]", "data-paused") == "true")
        # The slider taken back to 2 s shows what a run that stops there ends with.
        self.driver.execute_script(
            "const r = document.querySelector('[data-rewind]');"
            "r.value = '2'; r.dispatchEvent(new Event('change'));")
        self.wait("the frame at 2 s", lambda: self.attribute("[data-time]", "data-time") == "2.00")
        self.assertEqual(self.attribute("[data-paused]", "data-paused"), "true")
        self.assertEqual(self.attribute("[data-rewind]", "value"), "2")
        trace = os.path.join(self.folder, "to-2s.jsonl")
        # In a folder of its own: the session holds its aircraft's.
        copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "run"))
        status, _, errors = STANDIN.run("run", os.path.join(self.folder, "run", "kx9", "aircraft.txt"),
                                        "--stop", "2", "--trace", trace)
        self.assertEqual(status, 0, errors)
        ends_with = {}
        with open(trace) as records:
            for record in map(json.loads, records):
                if record["kind"] in ("setd", "datum"):
                    ends_with[record["receiver"] + "/" + record["datum"]] = record["value"]
        self.assertIn("indn/hyso", ends_with)
        for key, value in ends_with.items():
            with self.subTest(datum=key):
                self.assertEqual(float(self.text(f'[data-datum="{key}"]')), value)
        # A click on a line of the timeline goes back to its time.
        line = self.find('#timeline [data-at="1.00"]')[0]
        line.click()
        self.wait("the frame at 1 s", lambda: self.attribute("[data-time]", "data-time") == "1.00")
        # Going on branches, and the recording says where.
        self.driver.find_element(By.ID, "step").click()
        self.wait("a frame after it", lambda: self.time() == 1.05)
        self.assertIn("// Branched here, rewound on the page from 2.00 s to 1.00 s",
                      self.recorded_text())

    def test_a_session_saved_as_a_flight_with_an_expectation_passes(self):
        self.serve("--paused", "--no-events")
        self.open()
        self.give_in("datum", "indx", "gear", "1")
        self.step_to(0.15)
        self.wait("the pressure sagging", lambda: self.text('[data-datum="indn/hyso"]') == "850")
        self.find('[data-expect="indn/hyso"]')[0].click()
        self.wait("the expectation taken", lambda: "expected: indn/hyso = 850" in self.text("#commandSaid"))
        self.step_to(0.2)
        name = self.driver.find_element(By.ID, "flightName")
        name.send_keys("sag")
        self.driver.find_element(By.ID, "saveFlight").click()
        self.wait("the flight saved", lambda: "saved as a flight: sag.txt, sag.expected.jsonl"
                  in self.text("#commandSaid"))
        # Saved again under the same name: said, and replaced only on a second save.
        self.driver.find_element(By.ID, "saveFlight").click()
        self.wait("the name taken", lambda: "save again to replace it" in self.text("#commandSaid"))
        self.driver.find_element(By.ID, "saveFlight").click()
        self.wait("replaced", lambda: "saved as a flight" in self.text("#commandSaid"))
        self.serving.stop()
        flight = os.path.join(os.path.dirname(self.serving_aircraft()), "sag.txt")
        status, said, errors = STANDIN.run("test", flight)
        self.assertEqual(status, 0, said + errors)
        self.assertIn("1 expectation(s) met", said)

    def give(self, directive):
        """An input given as the page gives it, without a page."""
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.serving.port}/input?token={self.serving.token}",
            data=json.dumps({"directive": directive}).encode(),
            headers={"Content-Type": "application/json"}, method="POST")
        urllib.request.urlopen(request, timeout=10).close()

    def chart(self, key):
        found = self.find(f'[data-chart="{key}"]')
        return found[0] if found else None

    def into_view(self, element):
        """In the middle of the window, clear of the header that stays on top."""
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
        return element

    def readout_at(self, canvas, fraction):
        """What the chart's readout says with the pointer at a fraction of
        its width."""
        self.into_view(canvas)
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, int((fraction - 0.5) * canvas.rect["width"]), 0).perform()
        self.wait("the readout", lambda: self.driver.find_element(By.ID, "chartReadout").is_displayed())
        return self.driver.find_element(By.ID, "chartReadout").text

    def test_a_page_opened_late_charts_the_last_minute_and_reads_it_out(self):
        self.serve("--no-events", "--speed", "10")
        self.open()
        self.give('<datm> "test" "late" int 5')
        self.wait("the datum given", lambda: self.text('[data-datum="test/late"]') == "5")
        given = self.time()
        self.wait("65 s past it", lambda: self.time() >= given + 65, seconds=60)
        self.give('<datm> "test" "late" int 7')
        self.wait("the datum changed", lambda: self.text('[data-datum="test/late"]') == "7")
        # A page opened now shows what the datum held before it opened.
        self.driver.get(self.serving.url)
        self.wait("the page live", lambda: self.attribute("[data-connection]", "data-connection") == "live")
        self.wait("its first state", lambda: self.time() >= given + 65)
        opened = self.time()
        self.wait("the chart's history", lambda: self.chart("test/late") is not None
                  and float(self.chart("test/late").get_attribute("data-from")) < opened - 30)
        self.driver.find_element(By.ID, "pause").click()
        self.wait("paused", lambda: self.attribute("[data-paused]", "data-paused") == "true")
        chart = self.chart("test/late")
        start, end = float(chart.get_attribute("data-from")), float(chart.get_attribute("data-to"))
        self.assertAlmostEqual(end - start, 60, delta=0.06)
        # The readout says the time and value under the pointer: 5 from the
        # start of the span, 7 at its end.
        for fraction, value in ((0.02, "5"), (0.98, "7")):
            with self.subTest(fraction=fraction):
                said = self.readout_at(chart, fraction)
                self.assertRegex(said, rf"^test/late at [0-9.]+ s: {value}$")
                at = float(said.split(" at ")[1].split(" s")[0])
                self.assertAlmostEqual(at, start + fraction * (end - start), delta=1.5)
        # A known datum carries the plot's words, its chart too; a click
        # opens it large, with its time axis and readout.
        row = self.find('[data-datum="indn/hyso"]')[0].find_element(By.XPATH, "./ancestor::tr")
        self.assertIn("hydraulic pressure", row.text)
        self.into_view(self.chart("indn/hyso")).click()
        big = self.driver.find_element(By.CSS_SELECTOR, '[data-big-chart="indn/hyso"]')
        self.assertTrue(big.is_displayed())
        self.assertIn("hydraulic pressure", self.text("#bigChartTitle"))
        self.assertGreater(big.rect["width"], 2 * chart.rect["width"])
        self.assertRegex(self.readout_at(big, 0.5), r"^indn/hyso at [0-9.]+ s: [0-9.-]+ \(hydraulic pressure\)$")
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.assertFalse(big.is_displayed())
        # From the keyboard too: Enter on a chart opens it.
        self.chart("indn/pcom").send_keys(Keys.ENTER)
        self.assertTrue(self.find('[data-big-chart="indn/pcom"]')[0].is_displayed())

    def test_the_page_runs_no_script_but_its_own_files(self):
        self.serve("--no-events")
        self.open()
        # A script a text of the aircraft's might smuggle in, inline or from
        # elsewhere, does not run; the page's own modules did.
        self.driver.execute_script("""
            const inline = document.createElement("script");
            inline.textContent = "window.smuggled = 'inline'";
            document.body.append(inline);
            const handler = document.createElement("img");
            handler.setAttribute("onerror", "window.smuggled = 'handler'");
            handler.src = "/nothing";
            document.body.append(handler);""")
        time.sleep(0.5)
        self.assertIsNone(self.driver.execute_script("return window.smuggled"))
        self.assertEqual(self.attribute("[data-connection]", "data-connection"), "live")

    def test_the_search_filters_the_data_bus(self):
        self.serve("--no-events")
        self.open()
        self.wait("the bus", lambda: self.find('[data-datum="indn/hyso"]'))
        search = self.driver.find_element(By.ID, "busSearch")
        shown = lambda: sorted(cell.get_attribute("data-datum") for cell in self.find("[data-datum]")
                               if cell.is_displayed())
        everything = shown()
        self.assertGreater(len(everything), 3)
        # By the datum's name, the plot's words for it or its form.
        for typed, expected in (("hyso", ["indn/hyso"]), ("Hydraulic", ["indn/hyso"]),
                                ("com frequency", ["indn/pcom", "indn/pcsb"]),
                                ("indx", [k for k in everything if k.startswith("indx/")]),
                                ("nothing like it", [])):
            with self.subTest(typed=typed):
                search.send_keys(Keys.CONTROL, "a")
                search.send_keys(typed)
                self.assertEqual(shown(), expected)
        search.send_keys(Keys.ESCAPE)
        self.assertEqual(shown(), everything)

    def test_the_timeline_filtered_as_only_filters_it(self):
        self.serve("--speed", "10")
        self.open()
        self.wait("13 s into the flight", lambda: self.time() >= 13, seconds=60)
        # (--only keyframe unfolds movements; the page's lines stay as the
        # session printed them, so it is not among these.)
        timed = lambda lines: [l for l in lines if re.match(r"^\s*([0-9.]+) s ", l)
                               and float(l.split()[0]) <= 12.5]
        copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "run"))
        for choose, value, only in (("lineKind", "radio", "radio"), ("lineSource", "ndbdial", "ndbdial"),
                                    ("lineKind", "datum", "datum")):
            with self.subTest(only=only):
                for select in ("lineKind", "lineSource"):
                    self.driver.find_element(By.CSS_SELECTOR, f'#{select} option[value=""]').click()
                self.driver.find_element(By.CSS_SELECTOR, f'#{choose} option[value="{value}"]').click()
                shown = [line.text for line in self.find("#timeline span") if line.is_displayed()]
                status, out, errors = STANDIN.run(
                    "run", os.path.join(self.folder, "run", "kx9", "aircraft.txt"),
                    "--stop", "13", "--only", only)
                self.assertEqual(status, 0, errors)
                self.assertTrue(timed(out.splitlines()))
                self.assertEqual(timed(shown), timed(out.splitlines()))

    def test_each_radio_gauge_shows_the_radios_its_clicks_tune(self):
        self.serve("--no-events")
        self.open()
        readout = lambda gauge: self.text(f'[data-gauge="{gauge}"] .tuned')
        self.wait("the radios beside the gauges", lambda: "active" in (readout("gcom") or "")
                  and "active" in (readout("gadf") or ""))
        for gauge, radio, kind, other in (("gcom", "1/1", "1", "gadf"), ("gadf", "64/1", "64", "gcom")):
            with self.subTest(gauge):
                self.assertEqual(len(self.find(f'[data-gauge="{gauge}"] [data-radio]')), 1)
                before, beside = readout(gauge), readout(other)
                self.into_view(self.find(f'[data-gauge="{gauge}"] img')[0]).click()
                self.wait("the readout changed", lambda: readout(gauge) != before)
                # The session's values, as the radio control shows them;
                # the other gauge's radio is as it was.
                self.driver.find_element(By.CSS_SELECTOR, f'#radio option[value="{kind}"]').click()
                active, standby = values(self, "radio")
                self.assertTrue(readout(gauge).endswith(f"active {active} standby {standby}"),
                                (readout(gauge), active, standby))
                self.assertEqual(readout(other), beside)

    def step_to(self, seconds):
        """Steps the paused session a frame at a time until its clock shows
        seconds, each step once the page shows the one before."""
        while self.time() < seconds - 1e-9:
            shown = self.time()
            self.wait("the step button", lambda: self.driver.find_element(By.ID, "step").is_enabled())
            self.driver.find_element(By.ID, "step").click()
            self.wait(f"a frame after {shown} s", lambda: self.time() > shown)

    def serving_aircraft(self):
        return os.path.join(self.folder, "live", "kx9", "aircraft.txt")

    def recorded_text(self):
        with urllib.request.urlopen(self.attribute("#download", "href"), timeout=10) as answer:
            return answer.read().decode()


if __name__ == "__main__":
    if not available():
        why = "no Chromium, chromedriver or Selenium here (scripts/setup browser)"
        if MAY_SKIP:
            print("skipped: " + why)
            sys.exit(77)
        print("failed: " + why)
        sys.exit(1)
    unittest.main(argv=sys.argv[:1] + os.environ.get("KX9_TESTS_ONLY", "").split(), verbosity=2)
