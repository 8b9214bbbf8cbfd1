// pudbrawl.js - the browser's terminal for PUDBRAWL: Debian's xterm.js as an
// 80x25 ANSI-BBS screen, connected through websockify (on this page's own
// address, path "websockify") to the launcher, which asks the caller's name
// and password and runs the door with --utf8.
//
// xterm.js comes from Debian, served beside this page: "xterm/" is the
// module directory of node-xterm (Debian 12's libjs-xterm ships only the
// entry file that requires those modules, and no browser bundle), loaded
// here by a small CommonJS loader; "xterm.css" is libjs-xterm's. Nothing is
// fetched from anywhere but this page's own server.
"use strict";

(function () {
  // The classic PC text palette, in ANSI order (the 8 colours, then bright).
  const PALETTE = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };

  // Keys as a BBS terminal (SyncTERM and its kin) sends them; the rest are
  // left to xterm.js (letters, digits, Ctrl combinations).
  const BBS_KEYS = {
    Backspace: "\b", Delete: "\x7f", Enter: "\r", Tab: "\t", Escape: "\x1b",
    ArrowUp: "\x1b[A", ArrowDown: "\x1b[B", ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D",
    Home: "\x1b[H", End: "\x1b[K", Insert: "\x1b[@", PageUp: "\x1b[V", PageDown: "\x1b[U",
    F1: "\x1bOP", F2: "\x1bOQ", F3: "\x1bOR", F4: "\x1bOS",
  };

  const statusLine = document.getElementById("status");
  const again = document.getElementById("again");

  function setStatus(text, bad) {
    statusLine.textContent = text;
    statusLine.className = bad ? "bad" : "";
    document.body.dataset.state = text;
  }

  // A CommonJS module tree loaded from `base`: every file is fetched first
  // (its relative require() calls found in its text), then run in order.
  async function loadModules(base, entry) {
    const sources = new Map();
    const resolve = (from, request) => {
      const parts = from.split("/");
      parts.pop();
      for (const p of request.split("/")) {
        if (p === "..") parts.pop();
        else if (p !== "." && p !== "") parts.push(p);
      }
      const path = parts.join("/");
      return path.endsWith(".js") ? path : path + ".js";
    };
    async function fetchTree(path) {
      if (sources.has(path)) return;
      sources.set(path, null);
      const answer = await fetch(base + path);
      if (!answer.ok) throw new Error(base + path + ": " + answer.status);
      const text = await answer.text();
      sources.set(path, text);
      const wanted = [...text.matchAll(/require\(["'](\.[^"']*)["']\)/g)].map((m) => resolve(path, m[1]));
      await Promise.all(wanted.map(fetchTree));
    }
    await fetchTree(entry);
    const done = new Map();
    function run(path) {
      if (done.has(path)) return done.get(path).exports;
      const module = { exports: {} };
      done.set(path, module);
      const body = new Function("exports", "require", "module", sources.get(path) + "\n//# sourceURL=" + base + path);
      body.call(module.exports, module.exports, (request) => run(resolve(path, request)), module);
      return module.exports;
    }
    return run(entry);
  }

  function socketAddress() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const dir = location.pathname.replace(/[^/]*$/, "");
    return scheme + "//" + location.host + dir + "websockify";
  }

  function connect(term) {
    again.hidden = true;
    setStatus("Connecting to the game...");
    let socket;
    try {
      socket = new WebSocket(socketAddress(), ["binary"]);
    } catch (e) {
      setStatus("The connection to the game could not be made: " + e.message, true);
      again.hidden = false;
      return;
    }
    socket.binaryType = "arraybuffer";
    const decoder = new TextDecoder("utf-8");
    const encoder = new TextEncoder();
    // websockify takes the WebSocket before it reaches the game, so a call
    // has begun only when the game's first bytes arrive.
    let heard = false;
    const send = (text) => {
      if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(text));
    };
    term.pudbrawlSend = send;

    socket.onopen = () => {
      term.focus();
    };
    socket.onmessage = (event) => {
      if (!heard) {
        heard = true;
        setStatus("Connected: playing PUDBRAWL.");
      }
      const data = typeof event.data === "string" ? event.data : decoder.decode(new Uint8Array(event.data), { stream: true });
      if (data) term.write(data);
    };
    socket.onclose = () => {
      term.pudbrawlSend = null;
      if (heard) {
        term.write("\x1b[0m\r\n\r\n\x1b[1;31m  The connection has ended.\x1b[0m\r\n");
        setStatus("The connection has ended.", true);
      } else {
        setStatus("The connection to the game could not be made. Try again later, or ask the sysop.", true);
      }
      again.hidden = false;
      again.focus();
    };
  }

  async function start() {
    let Terminal;
    try {
      await document.fonts.load("16px PudbrawlMono");
      await document.fonts.load("bold 16px PudbrawlMono");
      const loaded = await loadModules("xterm/", "xterm.js");
      Terminal = loaded.Terminal || loaded;
    } catch (e) {
      setStatus("The terminal could not be loaded (xterm.js from Debian's libjs-xterm and node-xterm): " + e.message, true);
      return;
    }
    const term = new Terminal({
      cols: 80,
      rows: 25,
      scrollback: 0,
      fontFamily: "PudbrawlMono, 'DejaVu Sans Mono', monospace",
      fontSize: 16,
      lineHeight: 1,
      theme: PALETTE,
      drawBoldTextInBrightColors: true,
      enableBold: true,
      rendererType: "dom",
      cursorBlink: true,
    });
    term.open(document.getElementById("terminal"));
    term.attachCustomKeyEventHandler((event) => {
      const bytes = BBS_KEYS[event.key];
      if (bytes === undefined || event.ctrlKey || event.altKey || event.metaKey) return true;
      // Ours on every event of the key (a keypress after it would send it twice).
      if (event.type === "keydown") {
        event.preventDefault();
        if (term.pudbrawlSend) term.pudbrawlSend(bytes);
      }
      return false;
    });
    const onData = (data) => {
      if (term.pudbrawlSend) term.pudbrawlSend(data);
    };
    if (typeof term.onData === "function") term.onData(onData);
    else term.on("data", onData);
    again.addEventListener("click", () => {
      term.reset();
      connect(term);
    });
    window.pudbrawlTerminal = term;
    connect(term);
  }

  start();
})();
