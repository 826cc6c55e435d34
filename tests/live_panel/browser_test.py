"""The live panel in a real browser: headless Chromium, driven through
chromedriver by Debian's Selenium.

    browser_test.py STANDIN [--wine PREFIX] AIRCRAFT_FOLDER SCREENSHOT [--may-skip]

With --wine, STANDIN is the Windows build's, run under Wine with the prefix.
With --may-skip, a machine without Chromium skips the test (exit 77, which
ctest shows as skipped); otherwise its absence is a failure.
"""
import base64
import os
import sys
import unittest
import urllib.request

from browser_support import PanelCase, available, browser
from serve_support import Serving, Standin, copy_aircraft

STANDIN, (AIRCRAFT_FOLDER, SCREENSHOT, *FLAGS) = Standin.from_arguments(sys.argv[1:])
MAY_SKIP = "--may-skip" in FLAGS

if available():
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By


class LivePanelInABrowser(PanelCase, unittest.TestCase):

    def test_the_panel_drives_the_aircraft(self):
        live = copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "live"))
        # The recording is an aircraft of that folder: it names the same
        # plug-ins and files.
        recording = os.path.join(os.path.dirname(live), "recording.txt")
        live_trace = os.path.join(self.folder, "live.jsonl")
        self.serving = Serving(STANDIN, live, "--paused", "--no-events",
                               "--record", recording, "--trace", live_trace)
        self.driver = browser()
        self.driver.get(self.serving.url)

        # The gauges as the plug-ins draw them: the same pixels, to the
        # byte, as --render-gauges writes for the same state.
        picture = self.wait("the COM gauge's picture", lambda: (
            self.attribute('[data-gauge="gcom"] img', "src") or "").startswith("data:image/png"))
        rendered = copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "rendered"))
        gauges = os.path.join(self.folder, "gauges")
        status, _, errors = STANDIN.run("run", rendered, "--stop", "0.05",
                                        "--render-gauges", gauges)
        self.assertEqual(status, 0, errors)
        for gauge in ("gcom", "gadf"):
            with self.subTest(gauge):
                source = self.attribute(f'[data-gauge="{gauge}"] img', "src")
                shown = base64.b64decode(source.split(",", 1)[1])
                with open(os.path.join(gauges, gauge + ".png"), "rb") as png:
                    self.assertEqual(shown, png.read())
        del picture

        # Paused at 0: one step runs one frame.
        self.wait("the paused state", lambda: self.attribute("[data-paused]", "data-paused") == "true")
        self.assertEqual(self.attribute("[data-time]", "data-time"), "0.00")
        self.driver.find_element(By.ID, "step").click()
        self.wait("one frame", lambda: self.attribute("[data-time]", "data-time") == "0.05")
        self.driver.find_element(By.ID, "pause").click()  # goes on
        self.wait("the run going", lambda: self.attribute("[data-paused]", "data-paused") == "false")

        # A left click on the COM gauge (kind 1) steps the megahertz, a right
        # click (kind 2) the 25 kHz: the relay publishes what they tune.
        com = '[data-datum="indn/pcom"]'
        self.wait("the COM frequency", lambda: self.text(com) == "11810")
        img = self.driver.find_element(By.CSS_SELECTOR, '[data-gauge="gcom"] img')
        ActionChains(self.driver).move_to_element_with_offset(img, 72, 0).click().perform()
        self.wait("the COM frequency after the click", lambda: self.text(com) == "11900")
        ActionChains(self.driver).move_to_element_with_offset(img, 72, 0).context_click().perform()
        # (Kind 1 again would make it 12000.)
        self.wait("the COM frequency after the right click",
                  lambda: self.text(com) not in ("11900", "12000", None))

        # The canopy key (C, 67) moves the canopy: keys reach the plug-ins
        # from the cockpit, which the click on a gauge gave the keyboard.
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("id"), "cockpit")
        ActionChains(self.driver).send_keys("c").perform()
        canopy = '[data-part="canopy"]'
        self.wait("the canopy moving", lambda: (self.text(canopy) or "0") not in ("", "0"))
        first = int(self.text(canopy))
        self.wait("the canopy moving on", lambda: int(self.text(canopy)) > first)

        # The controls give the definition's own directives: the gear lever
        # (a datum) and the engine's state, which starts the exhaust smoke.
        for field, value in (("datumValue", "1"), ("engineState", "4")):
            box = self.driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)
        self.driver.find_element(By.ID, "setDatum").click()
        self.wait("the gear lever", lambda: self.text('[data-datum="indx/gear"]') == "1")
        self.driver.find_element(By.ID, "setEngine").click()
        self.wait("a puff of smoke", lambda: "puff" in self.driver.find_element(By.ID, "world").text)

        # An input the definition's reader refuses is answered in its words.
        box = self.driver.find_element(By.ID, "datumValue")
        box.clear()
        box.send_keys("1.5")
        self.driver.find_element(By.ID, "setDatum").click()
        self.wait("the refusal", lambda: "refused: <datm> int value is not a 32-bit integer"
                  in self.driver.find_element(By.ID, "timeline").text)

        # The timeline shows the inputs as the terminal does.
        timeline = self.driver.find_element(By.ID, "timeline").text
        for line in ("click on gcom at (", "key 67 (C) pressed",
                     "datum indx/gear = 1", "engine 1 state 4"):
            self.assertIn(line, timeline)
        self.assertIn("key 67 (C) pressed", self.serving.output())

        # Paused again; a step moves the time one frame.
        self.driver.find_element(By.ID, "pause").click()
        self.wait("the pause", lambda: self.attribute("[data-paused]", "data-paused") == "true")
        before = float(self.attribute("[data-time]", "data-time"))
        self.driver.find_element(By.ID, "step").click()
        self.wait("one more frame", lambda: abs(
            float(self.attribute("[data-time]", "data-time")) - before - 0.05) < 1e-9)

        # The page offers the recording so far.
        offered = urllib.request.urlopen(
            self.attribute("#download", "href"), timeout=10).read().decode()
        self.assertRegex(offered, r'<when> [0-9.]+\n<clik> "gcom" 19[0-9] 4[0-9] 1\n')
        self.assertIn("<keyp> 67", offered)

        # The click areas the server found, outlined over each gauge: COM
        # one over the whole picture, ADF four columns side by side.
        self.driver.find_element(By.ID, "areas").click()
        for gauge, starts in (("gcom", [0]), ("gadf", [0, 61, 121, 181])):
            with self.subTest(gauge):
                picture = self.driver.find_element(By.CSS_SELECTOR, f'[data-gauge="{gauge}"] img').rect
                outlines = self.driver.find_elements(By.CSS_SELECTOR, f'[data-gauge="{gauge}"] [data-area]')
                self.assertEqual([o.get_attribute("data-area") for o in outlines],
                                 [str(n) for n in range(1, len(starts) + 1)])
                self.assertTrue(all(o.is_displayed() for o in outlines))
                scale = picture["width"] / 240
                for outline, start in zip(outlines, starts):
                    self.assertAlmostEqual(outline.rect["x"] - picture["x"], start * scale, delta=1)
                    self.assertAlmostEqual(outline.rect["height"], picture["height"], delta=1)
        self.driver.save_screenshot(SCREENSHOT)
        self.assertEqual(self.serving.stop(), 0, self.serving.errors())
        self.assertIn("wrote " + STANDIN.shown_path(recording), self.serving.output())

        # The recording, run, plays the session again: the same trace.
        replay_trace = os.path.join(self.folder, "replay.jsonl")
        status, _, errors = STANDIN.run("run", recording, "--trace", replay_trace)
        self.assertEqual(status, 0, errors)
        # Both open with the run's heading (what was run, for its plot; the
        # session's without a stop time), and below it agree record for record.
        def records(path):
            with open(path) as trace:
                return trace.read().splitlines()
        live, replay = records(live_trace), records(replay_trace)
        self.assertIn('"kind":"run"', live[0])
        self.assertIn('"kind":"run"', replay[0])
        self.assertEqual(live[1:], replay[1:])

    def test_parts_named_as_the_scripts_own_words(self):
        live = copy_aircraft(AIRCRAFT_FOLDER, os.path.join(self.folder, "live"))
        moves = os.path.join(os.path.dirname(live), "modules", "pc", "KeyMoves.txt")
        with open(moves) as written:
            text = written.read()
        with open(moves, "w") as rewritten:
            rewritten.write(text.replace(" canopy ", " __proto__ ")
                            .replace(" flap_left ", " constructor "))
        self.serving = Serving(STANDIN, live, "--no-events")
        self.driver = browser()
        self.driver.get(self.serving.url)
        self.wait("the run going", lambda: self.attribute("[data-paused]", "data-paused") == "false")
        cockpit = self.driver.find_element(By.CSS_SELECTOR, "[data-cockpit]")
        cockpit.send_keys("c")
        cockpit.send_keys("f")
        # Each is a part of its own, shown as the others are.
        for part in ("__proto__", "constructor", "flap_right"):
            with self.subTest(part):
                self.wait(part + " moving",
                          lambda: (self.text(f'[data-part="{part}"]') or "0") not in ("", "0"))
        self.assertEqual(self.serving.stop(), 0, self.serving.errors())


if __name__ == "__main__":
    if not available():
        why = "no Chromium, chromedriver or Selenium here (scripts/setup browser)"
        if MAY_SKIP:
            print("skipped: " + why)
            sys.exit(77)
        print("failed: " + why)
        sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
