// Transport of the page bridge for the loopback host: commands are POSTs to
// ipc/NAME, events arrive on one event stream (events), dialogs are
// questions on that stream answered with POST dialog/ID. Every URL is
// relative to the secret prefix this script was loaded from
// (http://127.0.0.1:PORT/TOKEN/), which is the page's only credential.
// The host may stop while the page stays open: once it no longer answers,
// the page says so in one notice, every call fails with that text, and the
// stream stops trying; a reload against a running host starts afresh.
globalThis.__TOLVY_TRANSPORT__ = (function () {
  'use strict';
  var DIALOG_EVENT = 'tolvy://dialog';
  var HOST_STOPPED = 'The Tolvy host has stopped; start tolvy --serve again and open the address it prints';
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
  var stopped = false;
  var checking = null;
  var failOpen = null;

  // The host is gone when even its bridge script cannot be fetched: a
  // request that fails for another reason (the page leaving) or a stream the
  // host closed on a slow reader is not taken for it.
  function hostGone() {
    if (stopped) return Promise.resolve(true);
    if (!checking) {
      checking = fetch(at('__tolvy/bridge.js'), { credentials: 'omit', referrerPolicy: 'no-referrer', cache: 'no-store' })
        .then(
          function () {
            return false;
          },
          function () {
            return true;
          },
        )
        .then(function (gone) {
          checking = null;
          if (gone) hostStopped();
          return gone;
        });
    }
    return checking;
  }

  function hostStopped() {
    if (stopped) return;
    stopped = true;
    if (source) source.close();
    if (failOpen) failOpen(HOST_STOPPED);
    showStoppedNotice();
  }

  // Drawn by the bridge itself, above everything but never in the way: the
  // page's own code may be waiting on calls that will never answer.
  function showStoppedNotice() {
    var box = document.createElement('div');
    box.setAttribute('role', 'alert');
    box.setAttribute('data-notice', 'host-stopped');
    style(box, {
      position: 'fixed',
      top: '10px',
      left: '50%',
      transform: 'translateX(-50%)',
      zIndex: '10000',
      pointerEvents: 'none',
      display: 'flex',
      width: 'min(480px, calc(100vw - 24px))',
      overflow: 'hidden',
      borderRadius: '11px',
      border: '1px solid var(--toast-border, rgba(255, 255, 255, 0.1))',
      background: 'var(--toast-bg, rgba(32, 33, 36, 0.92))',
      boxShadow: 'var(--toast-shadow, 0 14px 44px rgba(0, 0, 0, 0.5))',
      backdropFilter: 'blur(18px) saturate(1.1)',
      color: 'var(--toast-text, #e9e9ea)',
      font: '13px/1.45 "Inter Variable", system-ui, sans-serif',
    });
    var rail = document.createElement('div');
    style(rail, { flex: '0 0 3px', background: 'var(--toast-error, #f2555a)' });
    var body = document.createElement('div');
    style(body, { padding: '11px 15px 12px 13px' });
    var title = document.createElement('div');
    title.textContent = 'The Tolvy host has stopped';
    style(title, { fontWeight: '600', marginBottom: '5px' });
    var text = document.createElement('div');
    var command = document.createElement('span');
    command.textContent = 'tolvy --serve';
    style(command, { whiteSpace: 'nowrap' });
    text.appendChild(document.createTextNode('Nothing you do on this page reaches your library any more. Start '));
    text.appendChild(command);
    text.appendChild(document.createTextNode(' again and open the address it prints.'));
    body.appendChild(title);
    body.appendChild(text);
    box.appendChild(rail);
    box.appendChild(body);
    (document.body || document.documentElement).appendChild(box);
  }

  function style(el, props) {
    for (var key in props) el.style[key] = props[key];
  }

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
    if (stopped) return Promise.reject(HOST_STOPPED);
    // A command may ask a question (a dialog) on the stream.
    openStream();
    return post('ipc/' + encodeURIComponent(cmd), args).then(
      function (res) {
        return res.text().then(function (text) {
          var value = parse(text);
          if (res.ok) return value;
          throw value;
        });
      },
      function (e) {
        return hostGone().then(function (gone) {
          throw gone ? HOST_STOPPED : e;
        });
      },
    );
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
    if (source || stopped) return;
    source = new EventSource(at('events'));
    // The stream drops when the host stops, and would retry for ever.
    source.addEventListener('error', function () {
      hostGone();
    });
    opened = new Promise(function (resolve, reject) {
      failOpen = reject;
      source.addEventListener('open', function () { resolve(); }, { once: true });
    });
    opened.catch(function () {});
    source.addEventListener(DIALOG_EVENT, function (m) {
      var request = parse(m.data);
      if (request && typeof request === 'object') answerDialog(request);
    });
  }

  // EventSource hands named events only to listeners of that name.
  function subscribe(event) {
    if (!deliverFn) return Promise.reject(new Error('The event stream is not connected'));
    if (stopped) return Promise.reject(HOST_STOPPED);
    openStream();
    if (!named.has(event)) {
      named.add(event);
      source.addEventListener(event, function (m) {
        deliverFn(event, parse(m.data));
      });
    }
    return opened;
  }

  // A browser updates its own tooltips; there is nothing for the host to do.
  function hideTooltip() {}

  function convertFileSrc(path) {
    return at('__tolvy/asset/' + encodeURIComponent(path));
  }

  return {
    invoke: invoke,
    connect: connect,
    subscribe: subscribe,
    hideTooltip: hideTooltip,
    convertFileSrc: convertFileSrc,
  };
})();
