"""A small client of the Chrome DevTools protocol over a pipe: headless Chromium started with
--remote-debugging-pipe reads commands from its descriptor 3 and writes answers and events to
its descriptor 4, each message JSON ended by a NUL byte. No port is opened.

    with Browser.start() as browser:
        page = browser.new_page(1400, 900)
        page.call("Page.navigate", url="file:///...")
"""
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time


class BrowserError(RuntimeError):
    pass


def find_chromium():
    for candidate in ("/usr/lib/chromium/chromium", shutil.which("chromium"), shutil.which("chromium-browser")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


class Browser:
    def __init__(self, process, to_browser, from_browser, profile):
        self.process = process
        self.to_browser = to_browser
        self.from_browser = from_browser
        self.profile = profile
        self.next_id = 0
        self.answers = {}
        self.events = []
        self.event_arrived = threading.Condition()
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    @classmethod
    def start(cls, program=None):
        program = program or find_chromium()
        if not program:
            raise BrowserError("chromium is not installed (Debian package chromium)")
        profile = tempfile.mkdtemp(prefix="zep-chromium-")
        commands_r, commands_w = os.pipe()
        answers_r, answers_w = os.pipe()

        def descriptors():
            # The pipe ends become 3 and 4 in the browser, whatever numbers they had here.
            a, b = os.dup(commands_r), os.dup(answers_w)
            os.dup2(a, 3)
            os.dup2(b, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        args = [program, "--headless", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
                "--disable-dev-shm-usage", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking", "--disable-sync",
                "--disable-component-update", "--allow-file-access-from-files", "--hide-scrollbars",
                "--user-data-dir=" + profile, "about:blank"]
        try:
            process = subprocess.Popen(args, preexec_fn=descriptors, close_fds=False,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
        except OSError as error:
            shutil.rmtree(profile, ignore_errors=True)
            raise BrowserError(f"cannot start {program}: {error}") from error
        finally:
            os.close(commands_r)
            os.close(answers_w)
        browser = cls(process, os.fdopen(commands_w, "wb", buffering=0), os.fdopen(answers_r, "rb"), profile)
        try:
            browser.call("Browser.getVersion", timeout=30)
        except BrowserError as error:
            stderr = browser.close()
            raise BrowserError(f"{program} did not answer on its DevTools pipe: {error}\n{stderr}") from error
        return browser

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        stderr = ""
        if self.process.poll() is None:
            try:
                self.call("Browser.close", timeout=5)
            except BrowserError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        try:
            stderr = self.process.stderr.read().decode(errors="replace")[-4000:]
        except (OSError, ValueError):
            pass
        shutil.rmtree(self.profile, ignore_errors=True)
        return stderr

    def _read(self):
        buffer = b""
        while True:
            chunk = self.from_browser.read1(1 << 16) if hasattr(self.from_browser, "read1") else os.read(self.from_browser.fileno(), 1 << 16)
            if not chunk:
                break
            buffer += chunk
            while b"\0" in buffer:
                raw, buffer = buffer.split(b"\0", 1)
                message = json.loads(raw)
                with self.event_arrived:
                    if "id" in message:
                        self.answers[message["id"]] = message
                    else:
                        self.events.append(message)
                    self.event_arrived.notify_all()
        with self.event_arrived:
            self.event_arrived.notify_all()

    def call(self, method, session=None, timeout=60, **params):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        try:
            self.to_browser.write(json.dumps(message).encode() + b"\0")
        except (BrokenPipeError, OSError) as error:
            raise BrowserError(f"the browser has gone: {error}") from error
        deadline = time.monotonic() + timeout
        with self.event_arrived:
            while ident not in self.answers:
                left = deadline - time.monotonic()
                if left <= 0 or not self.reader.is_alive():
                    raise BrowserError(f"no answer to {method} within {timeout} s")
                self.event_arrived.wait(min(left, 0.5))
            answer = self.answers.pop(ident)
        if "error" in answer:
            raise BrowserError(f"{method}: {answer['error'].get('message')}")
        return answer.get("result", {})

    def wait_event(self, method, session=None, timeout=60, since=0):
        """The first event of that method (of that session) from place `since` of the event list."""
        deadline = time.monotonic() + timeout
        with self.event_arrived:
            while True:
                for event in self.events[since:]:
                    if event.get("method") == method and (session is None or event.get("sessionId") == session):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BrowserError(f"no {method} within {timeout} s")
                self.event_arrived.wait(min(left, 0.5))

    def events_of(self, method, session=None):
        with self.event_arrived:
            return [e for e in self.events if e.get("method") == method and (session is None or e.get("sessionId") == session)]

    def new_page(self, width, height):
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(self, session)
        for domain in ("Page", "Runtime", "Network"):
            page.call(domain + ".enable")
        page.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)
        return page


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def call(self, method, timeout=60, **params):
        return self.browser.call(method, session=self.session, timeout=timeout, **params)

    def open(self, url, timeout=120):
        since = len(self.browser.events)
        self.call("Page.navigate", url=url)
        self.browser.wait_event("Page.loadEventFired", session=self.session, timeout=timeout, since=since)

    def evaluate(self, expression, timeout=60):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise BrowserError(f"script failed: {details.get('exception', {}).get('description') or details.get('text')}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise BrowserError(f"still false after {timeout} s: {expression}")
            time.sleep(0.05)

    def click(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left" if kind != "mouseMoved" else "none",
                      clickCount=1 if kind != "mouseMoved" else 0)

    def click_element(self, selector):
        box = self.evaluate(f"(() => {{ const e = document.querySelector({json.dumps(selector)}); if (!e) return null;"
                            " e.scrollIntoView({block: 'nearest'}); const r = e.getBoundingClientRect();"
                            " return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()")
        if not box:
            raise BrowserError(f"no element {selector}")
        self.click(box["x"], box["y"])

    def type_text(self, selector, text):
        self.evaluate(f"document.querySelector({json.dumps(selector)}).focus()")
        self.call("Input.insertText", text=text)

    def press(self, key, code=None):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code or key,
                      windowsVirtualKeyCode=13 if key == "Enter" else 0)

    def screenshot(self, path):
        import base64
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def requests(self):
        return [e["params"]["request"]["url"] for e in self.browser.events_of("Network.requestWillBeSent", self.session)]

    def exceptions(self):
        return [e["params"]["exceptionDetails"] for e in self.browser.events_of("Runtime.exceptionThrown", self.session)]
