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
//   transport.hideTooltip()      -> takes down a native tooltip the window
//                                   shows, if it has any (not a command)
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
  // Events that reached no listener yet, in the order sent: the host hands a
  // page the events it kept for it (a job that started with the core) before
  // the page's scripts can listen. They go to the first listeners of their
  // name once every listen call in flight has settled; while one is in
  // flight every event waits, so the order across names holds.
  var held = [];
  var HELD_LIMIT = 1000;
  var listensInFlight = 0;

  function dispatch(event, payload) {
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

  function heard(event) {
    var handlers = listeners.get(event);
    return handlers !== undefined && handlers.size > 0;
  }

  function deliver(event, payload) {
    if (listensInFlight === 0 && heard(event)) return dispatch(event, payload);
    held.push([event, payload]);
    if (held.length > HELD_LIMIT) held.shift();
  }

  function listenSettled() {
    listensInFlight -= 1;
    if (listensInFlight > 0) return;
    var waiting = held;
    held = [];
    waiting.forEach(function (e) {
      if (heard(e[0])) dispatch(e[0], e[1]);
      else held.push(e);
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
    listensInFlight += 1;
    var ready;
    try {
      ready = Promise.resolve(transport.subscribe ? transport.subscribe(event) : undefined);
    } catch (e) {
      ready = Promise.reject(e);
    }
    var subscribed = ready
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
    // Held events reach the new listener before its caller goes on.
    return subscribed.then(
      function (unlisten) {
        listenSettled();
        return unlisten;
      },
      function (e) {
        listenSettled();
        throw e;
      },
    );
  }

  function hideTooltip() {
    try {
      transport.hideTooltip();
    } catch (e) {
      console.error('tolvy: the tooltip could not be taken down', e);
    }
  }

  function convertFileSrc(path) {
    return transport.convertFileSrc(String(path));
  }

  Object.defineProperty(window, '__TOLVY_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, hideTooltip: hideTooltip, convertFileSrc: convertFileSrc }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  transport.connect(deliver);
})();
