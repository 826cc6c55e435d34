"""Headless Chromium from Debian, driven through chromedriver by Debian's
Selenium, for the live panel's page."""
import shutil

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    webdriver = None


def available():
    return webdriver is not None and CHROMIUM is not None and DRIVER is not None


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1400,1000",
                     "--force-device-scale-factor=1"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(DRIVER), options=options)


class PanelCase:
    """What the page's tests share, mixed into a unittest.TestCase: a
    scratch folder, the browser and the session, gone after each test, and
    ways to wait for and read the page."""

    def setUp(self):
        from serve_support import ScratchFolder
        self.scratch = ScratchFolder()
        self.folder = self.scratch.__enter__()
        self.driver = None
        self.serving = None

    def tearDown(self):
        if self.driver:
            self.driver.quit()
        if self.serving:
            self.serving.stop()
        self.scratch.__exit__(None, None, None)

    def wait(self, what, condition, seconds=20):
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.driver, seconds, poll_frequency=0.05).until(
            lambda driver: condition(), message="waited for " + what)

    def find(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def text(self, selector):
        found = self.find(selector)
        return found[0].text if found else None

    def attribute(self, selector, name):
        found = self.find(selector)
        return found[0].get_attribute(name) if found else None
