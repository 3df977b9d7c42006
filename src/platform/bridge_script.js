/*
 * The desktop shell's bridge, injected before any script of the program's own page runs.
 *
 *   window.__TALVORA_IPC__                    frozen; its presence means "inside the shell"
 *     .invoke(command, args = {}) -> Promise  fulfils with the answer's JSON value, rejects
 *                                             with the error text (a string)
 *     .listen(event, handler) -> Promise<() => void>
 *                                             calls handler(payload) for each event of the
 *                                             page's window; the promise gives the function
 *                                             that stops listening
 *
 * `command` is one of the program's commands ("list_log_files", …) or one of the shell's
 * operations, each checked against the main window's capability:
 *
 *   plugin:window|minimize          plugin:window|toggle_maximize   plugin:window|close
 *   plugin:window|start_dragging    plugin:window|is_maximized -> boolean
 *   plugin:event|listen {event}     plugin:event|unlisten {event}   (used by listen())
 *   plugin:opener|open_url {url}    only http:, https:, mailto:, tel:
 *   plugin:dialog|open {directory?, title?, defaultPath?} -> path string, or null if cancelled
 *   plugin:process|restart
 *   plugin:updater|check {timeout} -> null, or {rid, currentVersion, version, date?, body?, rawJson}
 *   plugin:updater|download_and_install {rid}   progress as "updater://progress" events
 *   plugin:resources|close {rid}
 *
 * Events: "resized" with {width, height} whenever the window's size changes;
 * "updater://progress" with {event: "Started", data: {contentLength?}},
 * {event: "Progress", data: {chunkLength}} or {event: "Finished"} while an update downloads.
 */
(() => {
  "use strict";
  if (window.__TALVORA_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.talvora;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map();

  function invoke(command, args) {
    let message;
    try {
      message = stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject("cannot send " + command + ": arguments are not JSON");
    }
    return post(message).then(
      (text) => parse(text),
      (error) => Promise.reject(error && error.message !== undefined ? error.message : String(error)));
  }

  window.addEventListener("talvora:event", (event) => {
    const detail = event.detail || {};
    const handlers = listeners.get(detail.event);
    if (!handlers) return;
    for (const handle of [...handlers]) {
      try { handle(detail.payload); } catch (error) { setTimeout(() => { throw error; }); }
    }
  });

  function listen(event, handle) {
    const name = String(event);
    return invoke("plugin:event|listen", { event: name }).then(() => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => handle(payload);
      listeners.get(name).add(entry);
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        listeners.get(name).delete(entry);
        invoke("plugin:event|unlisten", { event: name }).catch(() => {});
      };
    });
  }

  Object.defineProperty(window, "__TALVORA_IPC__", {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
