// Transport of the page bridge for the loopback host: commands are POSTs to
// ipc/NAME, events arrive on one event stream (events), dialogs are
// questions on that stream answered with POST dialog/ID. Every URL is
// relative to the secret prefix this script was loaded from
// (http://127.0.0.1:PORT/TOKEN/), which is the page's only credential.
globalThis.__TOLVY_TRANSPORT__ = (function () {
  'use strict';
  var DIALOG_EVENT = 'tolvy://dialog';
  // This script is BASE/__tolvy/bridge.js; the page may change its own
  // location later (history), its base must not follow.
  var src = document.currentScript && document.currentScript.src;
  var BASE = src ? new URL('../', src).href : new URL('./', document.baseURI).href;

  function at(path) {
    return BASE + path;
  }
  var source = null;
  var deliverFn = null;
  var opened = null;
  var named = new Set();
  var answered = new Set();

  function parse(text) {
    if (text === '') return null;
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  }

  function post(path, value) {
    return fetch(at(path), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(value),
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
      cache: 'no-store',
    });
  }

  function invoke(cmd, args) {
    // A command may ask a question (a dialog) on the stream.
    openStream();
    return post('ipc/' + encodeURIComponent(cmd), args).then(function (res) {
      return res.text().then(function (text) {
        var value = parse(text);
        if (res.ok) return value;
        throw value;
      });
    });
  }

  function answerDialog(request) {
    if (answered.has(request.id)) return;
    answered.add(request.id);
    // Let the stream finish dispatching before a modal box blocks the page.
    setTimeout(function () {
      var value = null;
      if (request.kind === 'folder') {
        var path = window.prompt(request.title || 'Folder', '');
        value = path === null || path.trim() === '' ? null : path.trim();
      } else {
        var text = request.title ? request.title + '\n\n' + request.message : request.message;
        if (request.cancelLabel) {
          value = window.confirm(text);
        } else {
          window.alert(text);
          value = true;
        }
      }
      post('dialog/' + request.id, value).catch(function (e) {
        console.error('tolvy: a dialog answer was lost', e);
      });
    }, 0);
  }

  // The stream opens at the page's first subscription or command, not when
  // the bridge loads: EventSource drops a named event that has no listener
  // of its name yet, and the host keeps what it sent meanwhile for the page.
  function connect(deliver) {
    deliverFn = deliver;
  }

  function openStream() {
    if (source) return;
    source = new EventSource(at('events'));
    opened = new Promise(function (resolve) {
      source.addEventListener('open', function () { resolve(); }, { once: true });
    });
    source.addEventListener(DIALOG_EVENT, function (m) {
      var request = parse(m.data);
      if (request && typeof request === 'object') answerDialog(request);
    });
  }

  // EventSource hands named events only to listeners of that name.
  function subscribe(event) {
    if (!deliverFn) return Promise.reject(new Error('The event stream is not connected'));
    openStream();
    if (!named.has(event)) {
      named.add(event);
      source.addEventListener(event, function (m) {
        deliverFn(event, parse(m.data));
      });
    }
    return opened;
  }

  function convertFileSrc(path) {
    return at('__tolvy/asset/' + encodeURIComponent(path));
  }

  return { invoke: invoke, connect: connect, subscribe: subscribe, convertFileSrc: convertFileSrc };
})();
