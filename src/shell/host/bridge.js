// The page's bridge to the host: defines window.__TOLVY_IPC__ before any of
// the page's scripts run. The host puts its transport in
// globalThis.__TOLVY_TRANSPORT__ first; this file takes it from there:
//   transport.invoke(cmd, args)  -> Promise: resolves with the JSON answer,
//                                   rejects with the error value
//   transport.connect(deliver)   -> starts event delivery; the host calls
//                                   deliver(eventName, payload) for every event,
//                                   in the order sent
//   transport.subscribe(event)   -> optional; Promise that settles once events
//                                   of that name will reach deliver
//   transport.convertFileSrc(p)  -> the asset URL of a local file
(function () {
  'use strict';
  var transport = globalThis.__TOLVY_TRANSPORT__;
  try {
    delete globalThis.__TOLVY_TRANSPORT__;
  } catch (e) {
    globalThis.__TOLVY_TRANSPORT__ = undefined;
  }
  if (!transport || window.__TOLVY_IPC__) return;

  // event name -> Map(listener id -> handler)
  var listeners = new Map();

  function deliver(event, payload) {
    var handlers = listeners.get(event);
    if (!handlers) return;
    Array.from(handlers.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (e) {
        console.error('tolvy: an event listener failed', e);
      }
    });
  }

  function invoke(cmd, args) {
    var body = args === undefined || args === null ? {} : args;
    try {
      return Promise.resolve(transport.invoke(String(cmd), body));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject(new TypeError('handler must be a function'));
    var ready = transport.subscribe ? Promise.resolve(transport.subscribe(event)) : Promise.resolve();
    return ready
      .then(function () {
        return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: 0 });
      })
      .then(function (id) {
        var handlers = listeners.get(event);
        if (!handlers) {
          handlers = new Map();
          listeners.set(event, handlers);
        }
        handlers.set(id, handler);
        var active = true;
        return function unlisten() {
          if (!active) return;
          active = false;
          handlers.delete(id);
          invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
        };
      });
  }

  function convertFileSrc(path) {
    return transport.convertFileSrc(String(path));
  }

  Object.defineProperty(window, '__TOLVY_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, convertFileSrc: convertFileSrc }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  transport.connect(deliver);
})();
