/*
 * Streams a planned file response through libsoup in pieces of up to 256 KiB. serve_file opens the
 * file, copies the plan's status and headers and sends the first piece; after that each
 * "wrote-chunk" signal calls send_next_piece until the offset reaches the planned length. The
 * AssetBody carries the open file and the offset between those calls.
 */
#include "shell/http/file_route.h"

#include <optional>
#include <string_view>

#include "shell/host/file_responder.h"
#include "shell/http/listener.h"

namespace tolvy::shell::http {
namespace {

constexpr std::size_t kAssetChunkBytes = 256 * 1024;

// The planned answer and how much of it libsoup was given so far.
struct AssetBody {
  FileResponse file;
  std::uint64_t offset = 0;
};

void send_next_piece(SoupServerMessage* msg, AssetBody* body) {
  const RangeAnswer& plan = body->file.plan();
  // The signal also follows the last piece, when nothing is left to send.
  if (body->offset >= plan.content_length) return;
  // Read straight into a block libsoup takes over: no fill, no second copy.
  auto* piece = static_cast<char*>(g_malloc(kAssetChunkBytes));
  const ssize_t n = read_body(body->file, body->offset, piece, kAssetChunkBytes);
  // Zero is a failure too: the promised length is not reached yet, and the headers are already
  // set.
  if (n <= 0) {
    g_free(piece);
    // The file shrank or failed under us.
    drop_connection(msg);
    return;
  }
  // Advances by what was read, which may be less than a full block. With full reads, 600 KiB go
  // out as 256, 256 and 88.
  body->offset += static_cast<std::uint64_t>(n);
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  soup_message_body_append(out, SOUP_MEMORY_TAKE, piece, static_cast<gsize>(n));
  if (body->offset >= plan.content_length) soup_message_body_complete(out);
  // libsoup pauses a message that has no chunk ready, so each append has to wake it.
  soup_server_message_unpause(msg);
}

void on_asset_wrote(SoupServerMessage* msg, gpointer data) { send_next_piece(msg, static_cast<AssetBody*>(data)); }

}  // namespace

void serve_file(SoupServerMessage* msg, const std::string& path) {
  const std::optional<std::string> range = request_header(msg, "Range");
  auto file = open_file_response(path, range ? std::optional<std::string_view>(*range) : std::nullopt);
  if (!file) {
    respond(msg, 404, kTextType, "Not Found");
    return;
  }
  auto* body = new AssetBody{std::move(*file)};
  // Ties the body's lifetime to the message, which deletes it however the transfer ends.
  g_object_set_data_full(G_OBJECT(msg), "tolvy-asset", body, [](gpointer p) { delete static_cast<AssetBody*>(p); });
  const RangeAnswer& plan = body->file.plan();
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [k, v] : plan.headers) {
    if (k != "Content-Type") soup_message_headers_replace(headers, k.c_str(), v.c_str());
  }
  soup_server_message_set_status(msg, static_cast<guint>(plan.status), nullptr);
  soup_message_headers_replace(headers, "Content-Type", content_type_of(plan).c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(plan.content_length));
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  // An empty body has no chunk to write and so no signal to finish it; it is completed here.
  if (plan.content_length == 0) {
    soup_message_body_complete(out);
    return;
  }
  // Without this libsoup would keep the written chunks, and the whole file would pile up in
  // memory.
  soup_message_body_set_accumulate(out, FALSE);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_asset_wrote), body);
  send_next_piece(msg, body);
}

}  // namespace tolvy::shell::http
