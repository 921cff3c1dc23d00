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
