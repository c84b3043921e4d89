#include "shell/gtk/range_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tolvy::shell::gtk {
namespace {

struct RangeStream {
  GInputStream parent;
  int fd;
  RangeAnswer* plan;
  std::uint64_t pos;  // bytes of the body handed out so far
};

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

GType range_stream_get_type();

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

// Copies the text piece that holds body offset `*pos`, if it is in `text`
// (which starts at `*start`); advances `*start` past it otherwise.
gssize text_piece(const std::string& text, std::uint64_t& start, std::uint64_t pos, char* out,
                  gsize count) {
  if (pos < start + text.size()) {
    std::size_t from = static_cast<std::size_t>(pos - start);
    std::size_t n = std::min<std::size_t>(count, text.size() - from);
    std::memcpy(out, text.data() + from, n);
    return static_cast<gssize>(n);
  }
  start += text.size();
  return -1;
}

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                         GError** error) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (count == 0) return 0;
  char* out = static_cast<char*>(buffer);
  std::uint64_t start = 0;
  for (const BodyPart& part : self->plan->parts) {
    if (gssize n = text_piece(part.head, start, self->pos, out, count); n >= 0) {
      self->pos += static_cast<std::uint64_t>(n);
      return n;
    }
    if (self->pos < start + part.length) {
      std::uint64_t from = self->pos - start;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(part.length - from, count));
      ssize_t n;
      do {
        n = ::pread(self->fd, out, want, static_cast<off_t>(part.offset + from));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        int e = errno;
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(e), "%s", std::strerror(e));
        return -1;
      }
      if (n == 0) {
        // The file shrank after the answer was planned.
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the file became shorter while it was read");
        return -1;
      }
      self->pos += static_cast<std::uint64_t>(n);
      return n;
    }
    start += part.length;
  }
  if (gssize n = text_piece(self->plan->tail, start, self->pos, out, count); n >= 0) {
    self->pos += static_cast<std::uint64_t>(n);
    return n;
  }
  return 0;
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

void range_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<RangeStream*>(object);
  if (self->fd >= 0) ::close(self->fd);
  delete self->plan;
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* self) {
  self->fd = -1;
  self->plan = nullptr;
  self->pos = 0;
}

}  // namespace

GInputStream* range_stream_new(int fd, const RangeAnswer& plan) {
  auto* self = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), nullptr));
  self->fd = fd;
  self->plan = new RangeAnswer(plan);
  return G_INPUT_STREAM(self);
}

}  // namespace tolvy::shell::gtk
