/*
 * Answers the web view's requests for embedded page assets and for local files. Both handlers
 * reduce the URI to a path with `local_path`, look up the content, and end in `finish`, directly
 * or through `finish_text`, so each request gets exactly one answer. Page assets are sent from
 * memory, files through a range stream. Response headers are created per request and handed on to
 * `finish`, which gives them to WebKit.
 */
#include "shell/gtk/schemes.h"

#include <cstring>
#include <string>

#include "shell/gtk/range_stream.h"
#include "shell/host/assets.h"
#include "shell/host/file_responder.h"
#include "shell/host/mime.h"

namespace tolvy::shell::gtk {
namespace {

constexpr const char* kLocalHost = "localhost";

struct CharFree {
  void operator()(char* p) const { g_free(p); }
};

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    // Also the text for the 500 that `serve_page` sends when an asset's bytes cannot be had.
    default: return "Internal Server Error";
  }
}

// Answers with `status`, `headers` (taken) and `body` (taken).
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            SoupMessageHeaders* headers, GInputStream* body, gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_of(status));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The header set is installed as a whole below, so the type has to be in it as well as on the
  // response.
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds its own reference to the stream, so the caller's reference to `body` ends
  // here. `headers` now belong to the response and must not be freed or used again.
  g_object_unref(response);
  g_object_unref(body);
}

SoupMessageHeaders* new_headers() { return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE); }

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 SoupMessageHeaders* headers = nullptr) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream keeps its own reference to the bytes, which are a copy of `text`.
  g_bytes_unref(bytes);
  finish(request, status, "text/plain; charset=utf-8", headers ? headers : new_headers(), body,
         static_cast<gint64>(text.size()));
}

// The part of a URI after "SCHEME://localhost", without query and fragment;
// nullopt for another host.
std::optional<std::string> local_path(const char* uri, const char* scheme) {
  std::string prefix = std::string(scheme) + "://" + kLocalHost;
  std::string u = uri ? uri : "";
  if (u.rfind(prefix, 0) != 0) return std::nullopt;
  std::string rest = u.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "localhost.evil" or a port
  // Cuts at whichever mark comes first: "/a.js?v=1#t" becomes "/a.js". A "?" or "#" that belongs
  // to a file name must therefore arrive percent-encoded. An empty rest, as in a URI that stops
  // after the host, becomes "/".
  auto cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest.resize(cut);
  return rest.empty() ? std::string("/") : rest;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  auto path = local_path(webkit_uri_scheme_request_get_uri(request), kPageScheme);
  const PageAsset* asset = path ? find_asset(*path) : nullptr;
  if (!asset) return finish_text(request, 404, "Not Found");
  auto bytes = asset_bytes(*asset);
  if (!bytes.ok()) return finish_text(request, 500, bytes.error());
  SoupMessageHeaders* headers = new_headers();
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Compares the asset's own path, not the requested one, so the policy is also sent if
  // `find_asset` maps another path to the entry document.
  if (asset->path == "/index.html") {
    soup_message_headers_append(headers, "Content-Security-Policy", host->csp.c_str());
  }
  std::string& text = bytes.value();
  gint64 size = static_cast<gint64>(text.size());
  GBytes* gbytes = g_bytes_new(text.data(), text.size());
  GInputStream* body = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  finish(request, 200, content_type(asset->mime), headers, body, size);
}

void serve_file(WebKitURISchemeRequest* request, gpointer) {
  // Made before any check so that the error answers carry the cross-origin headers too; without
  // them the page's fetch would fail instead of seeing the status. Every return below passes the
  // set on once, to `finish_text` or `finish`.
  SoupMessageHeaders* headers = new_headers();
  // The page's origin may read what it plays (the waveform fetches the file).
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method is let through like GET.
  if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    return finish_text(request, 405, "Method Not Allowed", headers);
  }
  auto encoded = local_path(webkit_uri_scheme_request_get_uri(request), kAssetScheme);
  // A lone "/" has size 1 and names no file.
  if (!encoded || encoded->size() < 2) return finish_text(request, 404, "Not Found", headers);
  // "/%2Fhome%2F..." → "/home/..."; an escaped NUL is refused by GLib.
  std::unique_ptr<char, CharFree> decoded(g_uri_unescape_string(encoded->c_str() + 1, nullptr));
  const std::string path = decoded ? decoded.get() : "";

  // Views the request's own header text without copying it, so it is good only while those headers
  // live; it stays empty when no Range was sent.
  std::optional<std::string_view> range;
  if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(asked, "Range")) range = r;
  }
  auto file = open_file_response(path, range);
  if (!file) return finish_text(request, 404, "Not Found", headers);
  const RangeAnswer& plan = file->plan();
  for (const auto& [k, v] : plan.headers) {
    // `finish` sets the type itself; appending the plan's entry here would only duplicate that
    // work.
    if (k != "Content-Type") soup_message_headers_append(headers, k.c_str(), v.c_str());
  }
  // `plan` refers into `file`, so status, type and length are copied out before the response is
  // moved into the stream.
  const int status = plan.status;
  const std::string type = content_type_of(plan);
  const auto length = static_cast<gint64>(plan.content_length);
  GInputStream* body = range_stream_new(std::move(*file));
  finish(request, status, type, headers, body, length);
}

}  // namespace

void register_schemes(WebKitWebContext* context, DesktopHost& host) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The page and the files have different schemes, so the page's fetch of a file is a cross-origin
  // request; CORS has to be enabled for the scheme as well as allowed in the answer's headers.
  for (const char* scheme : {kPageScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // WebKit keeps the bare pointer to `host` and gives it to each `serve_page` call, so the host
  // must outlive the registration. `serve_file` needs no host state and gets null.
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page, &host, nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_file, nullptr, nullptr);
}

}  // namespace tolvy::shell::gtk
