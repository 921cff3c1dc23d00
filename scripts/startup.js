// The desktop shell's page script. It runs at the start of every document of a window's
// top-level frame, before the page's own scripts, behind a prefix that sets
// window.__TV_PANEL_URL (and, in the main window, window.__TV_BOOT_LANG).
// Each part below is self-contained, runs at once and installs itself once per document.

// Speech bridge: answers the page's "tavlo.tts.*" messages through the speech commands.
(function () {
  "use strict";
  if (window.__TAVLO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__TAVLO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__TAVLO_DESKTOP__ = true;

  // Filled in when the script is embedded into the program, from the build's settings.
  var PLATFORM_DOMAIN = "@TAVLO_PLATFORM_DOMAIN@";
  var LONGEST_TEXT = 400; // UTF-16 code units
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;

  var probed = false;
  var available = false;

  // A promise of the command's answer, or null when the page API is missing or throws.
  function invoke(cmd, args) {
    try {
      var api = window.__TAVLO_SHELL__;
      var core = api && api.core;
      if (!core || typeof core.invoke !== "function") return null;
      return Promise.resolve(core.invoke(cmd, args));
    } catch (e) {
      return null;
    }
  }

  // Answers are not looked at; a refused call must not surface as an unhandled rejection.
  function invokeQuietly(cmd, args) {
    var p = invoke(cmd, args);
    if (p) p.catch(function () {});
  }

  function trusted(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    return host === PLATFORM_DOMAIN ||
      (host.length > PLATFORM_DOMAIN.length &&
        host.slice(-(PLATFORM_DOMAIN.length + 1)) === "." + PLATFORM_DOMAIN) ||
      host === "localhost" || host === "127.0.0.1";
  }

  // Asks "tts_available" once per document; calls made while it is pending resolve false.
  function probe() {
    if (probed) return Promise.resolve(available);
    probed = true;
    var p = invoke("tts_available", {});
    if (!p) return Promise.resolve(false);
    return p.then(function (answer) {
      available = !!answer;
      return available;
    }, function () {
      return false;
    });
  }

  function speak(data) {
    var text = typeof data.text === "string" ? data.text.slice(0, LONGEST_TEXT).trim() : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    probe().then(function (ok) {
      if (ok) invokeQuietly("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function pong(ev) {
    probe().then(function (ok) {
      if (!ok) return; // no answer: the page keeps its own speech
      try {
        (ev.source || window).postMessage({ type: "tavlo.tts.pong" }, ev.origin === "null" ? "*" : ev.origin);
      } catch (e) {}
    });
  }

  window.addEventListener("message", function (ev) {
    var data = ev.data;
    if (!data || typeof data.type !== "string" || data.type.indexOf("tavlo.tts.") !== 0) return;
    if (!trusted(ev.origin)) return;
    if (data.type === "tavlo.tts.speak") speak(data);
    else if (data.type === "tavlo.tts.stop") {
      if (available) invokeQuietly("tts_stop", {});
    } else if (data.type === "tavlo.tts.ping") pong(ev);
  });
})();

// Scope guard: sends the top-level window back to its own panel when it lands on the
// platform's launcher entry page of the same origin.
(function () {
  "use strict";
  try {
    if (window.__TV_SCOPE_GUARD__) return;
    window.__TV_SCOPE_GUARD__ = true;

    var SIGNIN_KEYS = ["auth", "next", "redirect", "share", "tavlo_sso", "signin", "login", "ticket"];
    var LAUNCHER_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
    var EXEMPT_PANEL = "/app/browser";
    var BOUNCE_KEY = "tavlo.scope.bounce";
    var BOUNCE_WINDOW_MS = 15000;
    var MAX_BOUNCES = 3;
    var MAX_ADDRESS_BOUNCES = 2;
    // Fallback counter for when session storage fails and the way back drops "tvb".
    var FALLBACK_COOKIE = "tavlo.scope.tvb";
    var FALLBACK_NAME_PREFIX = "tavlo.scope.tvb:";

    function parse(address) {
      try {
        return new URL(address);
      } catch (e) {
        return null;
      }
    }

    function isLauncherPath(path) {
      return LAUNCHER_PATHS.indexOf(path) >= 0;
    }

    // An opaque origin ("null") is the same as no other origin.
    function sameOrigin(a, b) {
      return a.origin !== "null" && a.origin === b.origin;
    }

    // The address to send the window back to, or "" to leave the document alone. Pure.
    function scopeTarget(start, here, referrer) {
      var s = parse(start);
      var h = parse(here);
      if (!s || !h || !sameOrigin(s, h)) return "";
      var own = /^\/app\/([^\/]+)/.exec(s.pathname);
      if (!own) return "";
      var panel = "/app/" + own[1];
      if (panel === EXEMPT_PANEL) return "";
      if (h.pathname === panel || h.pathname.indexOf(panel + "/") === 0) return "";
      for (var i = 0; i < SIGNIN_KEYS.length; i++) {
        if (h.searchParams.has(SIGNIN_KEYS[i])) return "";
      }
      if (isLauncherPath(h.pathname)) return s.href;
      if (referrer) {
        var r = parse(referrer);
        if (r && sameOrigin(r, s) && isLauncherPath(r.pathname)) return s.href;
      }
      return "";
    }
    window.__tvScopeTarget = scopeTarget;

    function readCookieCount() {
      try {
        var parts = document.cookie.split("; ");
        for (var i = 0; i < parts.length; i++) {
          if (parts[i].indexOf(FALLBACK_COOKIE + "=") === 0) {
            return parseInt(parts[i].slice(FALLBACK_COOKIE.length + 1), 10) | 0;
          }
        }
      } catch (e) {}
      return 0;
    }

    // True when the cookie could be stored (cookies may be off).
    function writeCookieCount(n) {
      try {
        document.cookie = FALLBACK_COOKIE + "=" + n + "; max-age=" + BOUNCE_WINDOW_MS / 1000 +
          "; path=/; samesite=strict" + (window.location.protocol === "https:" ? "; secure" : "");
        return readCookieCount() === n;
      } catch (e) {
        return false;
      }
    }

    // The window's name is the last resort, as "prefix" + count + ":" + time; a name the
    // page set itself is left alone.
    function readNameCount(now) {
      var name = String(window.name || "");
      if (name.indexOf(FALLBACK_NAME_PREFIX) !== 0) return 0;
      var fields = name.slice(FALLBACK_NAME_PREFIX.length).split(":");
      var t = Number(fields[1]);
      return now - t < BOUNCE_WINDOW_MS ? parseInt(fields[0], 10) | 0 : 0;
    }

    function writeNameCount(n, now) {
      var name = String(window.name || "");
      if (name === "" || name.indexOf(FALLBACK_NAME_PREFIX) === 0) window.name = FALLBACK_NAME_PREFIX + n + ":" + now;
    }

    // Without session storage the count travels in the address as "tvb". It is also kept for
    // 15 s in a cookie (or the window's name), so that a way back that drops the parameter
    // cannot make the bounces endless.
    function bounceByAddress(address) {
      try {
        var now = Date.now();
        var m = /[?&]tvb=(\d+)/.exec(String(window.location.href));
        var count = m ? parseInt(m[1], 10) | 0 : 0;
        count = Math.max(count, readCookieCount(), readNameCount(now));
        if (count >= MAX_ADDRESS_BOUNCES) return;
        if (!writeCookieCount(count + 1)) writeNameCount(count + 1, now);
        var u = new URL(address);
        u.searchParams.set("tvb", String(count + 1));
        window.location.replace(u.href);
      } catch (e) {}
    }

    function bounce(address) {
      try {
        var now = Date.now();
        var count = 0;
        var stored = window.sessionStorage.getItem(BOUNCE_KEY);
        if (stored !== null) {
          var record = JSON.parse(stored);
          if (record && typeof record.t === "number" && now - record.t < BOUNCE_WINDOW_MS &&
              typeof record.n === "number") {
            count = record.n | 0;
          }
        }
        if (count >= MAX_BOUNCES) return;
        window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
        window.location.replace(address);
      } catch (e) {
        bounceByAddress(address);
      }
    }

    if (window.top !== window) return;
    var start = window.__TV_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var referrer = "";
    try {
      referrer = document.referrer || "";
    } catch (e) {}
    var target = scopeTarget(start, String(window.location.href), referrer);
    if (target) bounce(target);
  } catch (e) {}
})();

// App-store install bridge: on the app-store page, answers the page's "tavloMorvik" messages:
// lists and launches installed programs, and downloads an installer with the user's
// credentials, streams it into the shell's app-store slot and installs it.
(function () {
  "use strict";
  // A symbol key rather than a named global: nothing outside this part reads it.
  var GUARD = Symbol.for("tavlo.morvik.bridge");
  if (window[GUARD]) return;
  var PAGE_PATH = "/app/morvik-desktop";
  var here = String(window.location.pathname);
  if (here !== PAGE_PATH && here.indexOf(PAGE_PATH + "/") !== 0) return;
  if (!window.__TAVLO_SHELL__ && !window.__TAVLO_SHELL_INTERNALS__) return;
  Object.defineProperty(window, GUARD, { value: true });

  var PLATFORM_DOMAIN = "@TAVLO_PLATFORM_DOMAIN@";
  // "https://", any labels, the platform domain, then the path: no port, no user information.
  var TAVLO_ADDRESS = new RegExp(
    "^https://([a-z0-9-]+\\.)*" + PLATFORM_DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "/", "i");
  var FLUSH_BYTES = 2 << 20;
  var PROGRESS_MS = 500;
  var SIZE_SLACK = 4096;
  var B64_PIECE = 0x8000;
  var ORIGIN = window.location.origin;
  var jobs = new Map(); // key -> { cancelled, controller }

  function invoke(cmd, args) {
    var api = window.__TAVLO_SHELL__;
    var internals = window.__TAVLO_SHELL_INTERNALS__;
    var core = api && api.core;
    var fn = core && typeof core.invoke === "function" ? core.invoke
      : internals && typeof internals.invoke === "function" ? internals.invoke : null;
    if (!fn) return Promise.reject(new Error("no shell"));
    try {
      return Promise.resolve(fn(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function reasonOf(e) {
    return e && typeof e.message === "string" ? e.message : String(e);
  }

  function reply(op, fields) {
    var message = { tavloMorvikReply: 1, op: op };
    for (var k in fields) message[k] = fields[k];
    try {
      window.postMessage(message, ORIGIN);
    } catch (e) {}
  }

  function state(key, name, extra) {
    var fields = { key: key, state: name };
    for (var k in extra) fields[k] = extra[k];
    reply("state", fields);
  }

  // One character per byte, converted in pieces so no call gets too many arguments.
  function b64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += B64_PIECE)
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + B64_PIECE)));
    return btoa(parts.join(""));
  }

  // Last segment before the query, percent-decoded (throws on a malformed escape).
  function fileName(address, key) {
    var query = address.indexOf("?");
    var pieces = (query < 0 ? address : address.slice(0, query)).split("/");
    var last = decodeURIComponent(pieces[pieces.length - 1]);
    return last ? last : key + ".exe";
  }

  function dropJob(key, job) {
    if (jobs.get(key) === job) jobs.delete(key);
  }

  // Download, stream, verify; answers the install command's promise.
  async function download(key, job, address, name, catalogue, kind) {
    var response = await fetch(address, {
      credentials: "include",
      signal: job.controller ? job.controller.signal : undefined,
    });
    if (!response.ok || !response.body) throw new Error("download " + response.status);
    // The first progress is timed from the response's arrival, not from the begin's answer.
    var mark = Date.now();
    var header = Number(response.headers.get("content-length"));
    var total = header ? header : catalogue;
    await invoke("tavlo_morvik_begin", { filename: name, total: total || null });

    var buffer = [];
    var buffered = 0;
    var received = 0;
    var markReceived = 0;
    async function flush() {
      if (!buffer.length) return;
      var joined = new Uint8Array(buffered);
      var at = 0;
      for (var i = 0; i < buffer.length; i++) {
        joined.set(buffer[i], at);
        at += buffer[i].length;
      }
      buffer = [];
      buffered = 0;
      await invoke("tavlo_morvik_chunk", { data: b64(joined) });
    }

    var reader = response.body.getReader();
    for (;;) {
      var step = await reader.read();
      if (job.cancelled) throw new Error("cancelled");
      if (step.done) break;
      var piece = step.value;
      buffer.push(piece);
      buffered += piece.length;
      received += piece.length;
      var now = Date.now();
      if (now - mark >= PROGRESS_MS) {
        reply("progress", { key: key, received: received, total: total,
                            rate: (received - markReceived) * 1000 / (now - mark) });
        mark = now;
        markReceived = received;
      }
      if (buffered >= FLUSH_BYTES) await flush();
    }
    await flush();
    reply("progress", { key: key, received: received, total: total || received, rate: 0 });

    state(key, "verifying");
    if (catalogue && Math.abs(received - catalogue) > SIZE_SLACK) throw new Error("size differs from the catalogue");
    state(key, "installing");
    return invoke("tavlo_morvik_install", { kind: kind == null ? null : kind });
  }

  function install(key, url, size, kind) {
    var raw = url == null ? "" : String(url);
    var address;
    try {
      address = new URL(raw, window.location.href).href;
    } catch (e) {
      address = raw;
    }
    if (!TAVLO_ADDRESS.test(address)) return state(key, "failed", { reason: "not a Tavlo address" });
    // Named before the job is entered: a malformed escape fails the request with no job left.
    var name;
    try {
      name = fileName(address, key);
    } catch (e) {
      return state(key, "failed", { reason: reasonOf(e) });
    }
    var job = { cancelled: false, controller: typeof AbortController === "function" ? new AbortController() : null };
    jobs.set(key, job);
    state(key, "downloading");
    download(key, job, address, name, Number(size) || 0, kind).then(
      function (answer) {
        dropJob(key, job);
        if (answer && answer.exit === 0)
          return state(key, "installed", { path: typeof answer.path === "string" ? answer.path : "" });
        var exit = answer != null && answer.exit !== undefined ? String(answer.exit) : "?";
        state(key, "failed", { reason: "installer exit " + exit });
      },
      function (e) {
        var cancelled = job.cancelled;
        dropJob(key, job);
        invoke("tavlo_morvik_cancel", {}).catch(function () {});
        state(key, cancelled ? "cancelled" : "failed", { reason: reasonOf(e) });
      });
  }

  var handlers = {
    hello: function () {
      reply("hello", { ok: true });
    },
    installed: function (data) {
      invoke("tavlo_morvik_installed", {}).then(
        function (apps) { reply("installed", { id: data.id, apps: apps == null ? [] : apps }); },
        function () { reply("installed", { id: data.id, apps: [] }); });
    },
    launch: function (data) {
      invoke("tavlo_morvik_launch", { path: data.path == null ? "" : String(data.path) }).then(
        function () { reply("launched", { id: data.id }); },
        function (e) { reply("launched", { id: data.id, error: reasonOf(e) }); });
    },
    cancel: function (data) {
      var job = jobs.get(data.key);
      if (!job) return;
      job.cancelled = true;
      try {
        if (job.controller) job.controller.abort();
      } catch (e) {}
    },
    install: function (data) {
      install(data.key, data.url, data.size, data.kind);
    },
  };

  window.addEventListener("message", function (event) {
    if (event.source !== window) return;
    var data = event.data;
    if (!data || typeof data !== "object" || data.tavloMorvik !== 1) return;
    if (typeof data.op === "string" && Object.prototype.hasOwnProperty.call(handlers, data.op))
      handlers[data.op](data);
  });
  reply("hello", { ok: true });
})();
