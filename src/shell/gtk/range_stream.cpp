/*
 * Wraps a planned file answer in a GInputStream so WebKit can pull the body piece by piece.
 * `range_stream_new` creates the object and moves the response in; each read continues at `pos`
 * and advances it by what was delivered. Closing drops the response, and finalizing frees its
 * holder.
 */
#include "shell/gtk/range_stream.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace tolvy::shell::gtk {
namespace {

struct RangeStream {
  GInputStream parent;
  std::optional<FileResponse>* response;  // empty once closed
  std::uint64_t pos;                      // bytes of the body handed out so far
};

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

GType range_stream_get_type();

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                         GError** error) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (count == 0 || !*self->response) return 0;
  const FileResponse& response = **self->response;
  const ssize_t n = read_body(response, self->pos, static_cast<char*>(buffer), count);
  if (n < 0) {
    // Kept at once, because later calls may overwrite errno.
    int e = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(e), "%s", std::strerror(e));
    return -1;
  }
  // The length was announced up front, so an early end is an error: with a length of 1000, a read
  // of 0 bytes at 600 fails, while at 1000 it is the normal end.
  if (n == 0 && self->pos < response.plan().content_length) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the file became shorter while it was read");
    return -1;
  }
  self->pos += static_cast<std::uint64_t>(n);
  return n;
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  reinterpret_cast<RangeStream*>(stream)->response->reset();
  return TRUE;
}

void range_stream_finalize(GObject* object) {
  delete reinterpret_cast<RangeStream*>(object)->response;
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* self) {
  // GObject supplies zeroed memory and runs no C++ constructors, so the optional is built on the
  // heap here and deleted in finalize.
  self->response = new std::optional<FileResponse>();
  self->pos = 0;
}

}  // namespace

GInputStream* range_stream_new(FileResponse response) {
  auto* self = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), nullptr));
  self->response->emplace(std::move(response));
  return G_INPUT_STREAM(self);
}

}  // namespace tolvy::shell::gtk
