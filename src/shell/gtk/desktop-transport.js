// Transport of the page bridge for the desktop window: calls go through the
// script message handler, whose promise resolves with the host's answer
// [ok, text], the text being the JSON of the value or error. An answer too
// large for that channel comes as [ok, null, url] instead: the page fetches
// its text once from the window's loopback listener (WebKit's network path
// hands tens of MB over faster than the message channel). Events arrive as
// batches through a function the host calls. The handler and the functions
// used are taken before any page script runs, so the page cannot slip
// others in. The host writes the asset URL prefix in for assetPrefix.
globalThis.__TOLVY_TRANSPORT__ = (function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvy;
  var post = handler ? handler.postMessage.bind(handler) : null;
  var load = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  var assetPrefix = $ASSET_PREFIX;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var isArray = Array.isArray;

  function failedFetch(reason) {
    return 'The answer of the desktop host could not be fetched: ' + reason;
  }

  // The text of an answer kept by the host for one fetch.
  function fetchAnswer(url) {
    if (!load) return Promise.reject(failedFetch('the page cannot fetch'));
    return load(url, { cache: 'no-store', credentials: 'omit', referrerPolicy: 'no-referrer' }).then(
      function (res) {
        if (!res.ok) throw failedFetch('HTTP ' + res.status);
        return res.text().catch(function (e) {
          throw failedFetch(String(e && e.message ? e.message : e));
        });
      },
      function (e) {
        throw failedFetch(String(e && e.message ? e.message : e));
      },
    );
  }

  function settle(ok, text) {
    var value = parse(text);
    if (ok === true) return value;
    throw value;
  }

  function invoke(cmd, args) {
    if (!post) return Promise.reject('The desktop host is not available');
    var message;
    try {
      message = stringify({ cmd: cmd, args: args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post(message).then(function (reply) {
      if (isArray(reply) && reply.length === 3 && reply[1] === null && typeof reply[2] === 'string') {
        return fetchAnswer(reply[2]).then(function (text) {
          return settle(reply[0], text);
        });
      }
      // A page torn down with the window gets no answer.
      if (!isArray(reply) || reply.length !== 2 || typeof reply[1] !== 'string') {
        throw 'The desktop host did not answer';
      }
      return settle(reply[0], reply[1]);
    });
  }

  function connect(deliver) {
    Object.defineProperty(window, '__TOLVY_DESKTOP_DELIVER__', {
      value: function (batch) {
        for (var i = 0; i < batch.length; i++) deliver(batch[i][0], batch[i][1]);
      },
      writable: false,
      configurable: false,
      enumerable: false,
    });
    if (post) post(stringify({ connect: true })).catch(function () {});
  }

  // A message of the window, not a command: the host takes the tooltip down
  // at once instead of queueing it behind commands.
  function hideTooltip() {
    if (post) post(stringify({ hideTooltip: true })).catch(function () {});
  }

  function convertFileSrc(path) {
    return assetPrefix + encodeURIComponent(path);
  }

  return { invoke: invoke, connect: connect, hideTooltip: hideTooltip, convertFileSrc: convertFileSrc };
})();
