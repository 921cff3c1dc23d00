/*
 * Gives each document a promise-based way to call native code and to receive events from it. An
 * invoke turns its arguments into JSON text or bytes, files the promise's resolve and reject
 * functions under a fresh id, and passes everything to the native binding; settle later finds the
 * pair by that id and removes it, so a second answer for the same id does nothing. Listening,
 * unlistening and emitting are themselves invokes of "plugin:event" commands, while dispatch runs
 * the handlers kept in this closure. The pending calls, the handlers and the reusable buffer live
 * in that closure, so a new document starts with none.
 */
#pragma once
// The page-side API, evaluated in every frame before the page's own scripts. It is a
// function of the native binding and of the switch that publishes the global page object;
// it answers the frame's two entries for the extension: the event dispatcher and the
// settling of a call by its id. Builtins are captured here, before any page script can
// replace them.
namespace platform::shell::extension {

// The value is one parenthesised function expression, so evaluating it yields the function; the
// extension reads the returned array by index, so dispatch must stay first and settle second. A
// call is filed before the native function runs and taken out again if that returns a text or
// throws. Ids go from 0xffffffff back to 1, so they fit a 32-bit unsigned integer. JSON of 65536
// code units needs a buffer of 196608 bytes; buffers up to 16777216 bytes are kept for reuse.
// Dispatch walks a copy of the handlers, so one may unlisten meanwhile, and rethrows a handler's
// error from a timer so the rest still run.
inline constexpr const char* kPageApiScript = R"js((function (nativeInvoke, publishGlobal) {
  'use strict';
  const Json = JSON, stringify = JSON.stringify, parse = JSON.parse;
  const PromiseType = Promise, MapType = Map, Uint8ArrayType = Uint8Array;
  const isView = ArrayBuffer.isView, ArrayBufferType = ArrayBuffer;
  const freeze = Object.freeze, define = Object.defineProperty;
  const toText = String, schedule = setTimeout;
  // Texts cross to the extension as UTF-8 bytes, whole: a lone surrogate becomes U+FFFD,
  // a nul stays, and a leading byte order mark is text like any other.
  const encodeText = TextEncoder.prototype.encode.bind(new TextEncoder());
  const encodeInto = TextEncoder.prototype.encodeInto.bind(new TextEncoder());
  const subarray = Uint8Array.prototype.subarray;
  const decodeText = TextDecoder.prototype.decode.bind(new TextDecoder('utf-8', { ignoreBOM: true }));
  const listeners = new MapType();  // event name -> Map(listener id -> handler)
  const calls = new MapType();      // call id -> [resolve, reject]
  let lastCall = 0;
  const largeText = 65536, keptSpace = 16 << 20;
  // Reused for large text: the extension copies the bytes during the call. A call made meanwhile
  // (from page code the call runs) finds it taken and makes its own.
  let space = null;

  function invoke(cmd, args) {
    return new PromiseType(function (resolve, reject) {
      let payload, jsonBytes = false, taken = null;
      if (args instanceof ArrayBufferType) args = new Uint8ArrayType(args);
      if (isView(args)) {
        payload = args instanceof Uint8ArrayType ? args : new Uint8ArrayType(args.buffer, args.byteOffset, args.byteLength);
      } else {
        try {
          payload = stringify.call(Json, args === undefined ? {} : args);
        } catch (e) {
          reject(toText(e));
          return;
        }
        if (payload === undefined) payload = 'null';
        // Large JSON text crosses as its UTF-8 bytes, which the extension takes without a
        // conversion of its own; the writer escapes lone surrogates, so the bytes are the same.
        else if (payload.length >= largeText) {
          // At most three bytes for each code unit.
          const needed = payload.length * 3;
          taken = space !== null && needed <= space.length ? space : new Uint8ArrayType(needed);
          space = null;
          payload = subarray.call(taken, 0, encodeInto(payload, taken).written);
          jsonBytes = true;
        }
      }
      lastCall = lastCall >= 0xffffffff ? 1 : lastCall + 1;
      const id = lastCall;
      calls.set(id, [resolve, reject]);
      let refused;
      try {
        refused = nativeInvoke(encodeText(toText(cmd)), payload, id, jsonBytes);
      } catch (e) {
        refused = toText(e);
      }
      if (taken !== null && taken.length <= keptSpace) space = taken;
      // A text: the call was not sent, and this is why.
      if (typeof refused === 'string') {
        calls.delete(id);
        reject(refused);
      }
    });
  }

  // Called by the extension with the answer of a call: JSON text, or the failure text.
  function settle(id, ok, bytes) {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    const text = decodeText(bytes);
    if (!ok) {
      call[1](text);
      return;
    }
    let value;
    try {
      value = parse.call(Json, text);
    } catch (e) {
      call[1](toText(e));
      return;
    }
    call[0](value);
  }

  function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (handlers) {
      handlers.delete(id);
      if (handlers.size === 0) listeners.delete(event);
    }
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return PromiseType.reject('handler is not a function');
    return invoke('plugin:event|listen', { event: event, handler: 0 }).then(function (id) {
      let handlers = listeners.get(event);
      if (!handlers) {
        handlers = new MapType();
        listeners.set(event, handlers);
      }
      handlers.set(id, handler);
      return function () { return unlisten(event, id); };
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to',
                  { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  // Called by the extension for every event that reaches this frame, with the UTF-8 of
  // its name and of its payload's JSON text.
  function dispatch(nameBytes, payloadBytes) {
    const event = decodeText(nameBytes);
    const handlers = listeners.get(event);
    if (!handlers) return;
    let payload;
    try {
      payload = parse.call(Json, decodeText(payloadBytes));
    } catch (e) {
      return;
    }
    for (const [id, handler] of [...handlers]) {
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (e) {
        schedule(function () { throw e; }, 0);
      }
    }
  }

  const constant = { writable: false, enumerable: false, configurable: false };
  define(window, '__TAVLO_SHELL_INTERNALS__', Object.assign({ value: freeze({ invoke: invoke }) }, constant));
  if (publishGlobal) {
    define(window, '__TAVLO_SHELL__', Object.assign({
      value: freeze({
        core: freeze({ invoke: invoke }),
        event: freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo }),
      }),
    }, constant));
  }
  return [dispatch, settle];
}))js";

}  // namespace platform::shell::extension
