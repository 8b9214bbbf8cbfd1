"""A headless Chromium driven over the DevTools protocol, for the tests of the
web set-up: open a page, type keys as a person does, read the page's text and
take screenshots. Debian's chromium and python3-websocket; no browser is ever
downloaded, and every profile is a fresh directory removed at the end."""

import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path

import websocket

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--disable-default-apps", "--mute-audio", "--hide-scrollbars",
    "--disable-dev-shm-usage",
    "--window-size=1000,760", "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
]

# DevTools key descriptions of the keys a caller uses besides plain characters.
SPECIAL_KEYS = {
    "\r": {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13, "text": "\r"},
    "\b": {"key": "Backspace", "code": "Backspace", "windowsVirtualKeyCode": 8},
    "\x1b": {"key": "Escape", "code": "Escape", "windowsVirtualKeyCode": 27},
}
# Keys with no character, by name (type them as type(keys=[...])).
NAMED_KEYS = {
    "ArrowUp": 38, "ArrowDown": 40, "ArrowLeft": 37, "ArrowRight": 39, "Home": 36, "End": 35,
    "Delete": 46, "PageUp": 33, "PageDown": 34, "Insert": 45, "F1": 112,
}


def find_chromium() -> str | None:
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(AssertionError):
    pass


class Chromium:
    """One headless browser with one page."""

    def __init__(self, executable: str, timeout: float = 60.0):
        self.profile = Path(tempfile.mkdtemp(prefix="pudbrawl-chromium-"))
        self.proc = subprocess.Popen(
            [executable, *CHROMIUM_FLAGS, f"--user-data-dir={self.profile}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = bytearray()
        self.next_id = 0
        self.ws = None
        try:
            port = self._devtools_port(timeout)
            self.ws = websocket.create_connection(self._page_socket(port, timeout), timeout=timeout,
                                                  suppress_origin=True)
            self.call("Page.enable")
            self.call("Runtime.enable")
            self.call("Emulation.setFocusEmulationEnabled", enabled=True)
        except Exception:
            self.close()
            raise

    def _devtools_port(self, timeout: float) -> int:
        deadline = time.monotonic() + timeout
        os.set_blocking(self.proc.stderr.fileno(), False)
        while time.monotonic() < deadline:
            chunk = self.proc.stderr.read()
            if chunk:
                self.log += chunk
                found = re.search(rb"DevTools listening on ws://127\.0\.0\.1:(\d+)/", self.log)
                if found:
                    return int(found.group(1))
            elif self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise BrowserError("Chromium gave no DevTools address: " + self.log.decode(errors="replace"))

    @staticmethod
    def _page_socket(port: int, timeout: float) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=timeout) as r:
                for target in json.load(r):
                    if target.get("type") == "page":
                        return target["webSocketDebuggerUrl"]
            time.sleep(0.1)
        raise BrowserError("Chromium opened no page")

    def call(self, method: str, **params):
        """One DevTools command; its result (events on the way are dropped)."""
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({"id": mine, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == mine:
                if "error" in message:
                    raise BrowserError(f"{method}: {message['error']}")
                return message.get("result", {})

    def open(self, url: str) -> None:
        self.call("Page.navigate", url=url)

    def evaluate(self, expression: str):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression: str, what: str, timeout: float = 20.0, describe: str = ""):
        """Evaluate until the expression is truthy; its value."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        seen = self.evaluate(describe) if describe else value
        raise BrowserError(f"waited {timeout:.0f} s for {what}; the page shows:\n{seen}")

    def type(self, text: str, delay: float = 0.0) -> None:
        """Keys as a person types them: a key down and up for each character."""
        for ch in text:
            if ch in SPECIAL_KEYS:
                key = dict(SPECIAL_KEYS[ch])
                key.setdefault("nativeVirtualKeyCode", key["windowsVirtualKeyCode"])
                self.call("Input.dispatchKeyEvent", type="keyDown", **key)
                key.pop("text", None)
                self.call("Input.dispatchKeyEvent", type="keyUp", **key)
            else:
                self.call("Input.dispatchKeyEvent", type="keyDown", key=ch, text=ch, unmodifiedText=ch)
                self.call("Input.dispatchKeyEvent", type="keyUp", key=ch)
            if delay:
                time.sleep(delay)

    def press(self, name: str) -> None:
        """A key with no character (NAMED_KEYS), down and up."""
        key = {"key": name, "code": name, "windowsVirtualKeyCode": NAMED_KEYS[name],
               "nativeVirtualKeyCode": NAMED_KEYS[name]}
        self.call("Input.dispatchKeyEvent", type="rawKeyDown", **key)
        self.call("Input.dispatchKeyEvent", type="keyUp", **key)

    def screenshot(self, path: Path) -> None:
        data = self.call("Page.captureScreenshot", format="png")["data"]
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(base64.b64decode(data))

    def close(self) -> None:
        if self.ws is not None:
            try:
                self.ws.close()
            except Exception:
                pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)
