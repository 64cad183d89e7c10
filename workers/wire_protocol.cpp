/*
 * Frames lists of texts for a stream socket and reads them back. Lengths are copied in the
 * machine's own byte order, which suits two processes on one host. Sending loops until the whole
 * frame is written; receiving reads the length, then the body, and has the body decoded with every
 * count and length checked against the bytes present.
 */
#include "workers/wire_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/file_io.h"

namespace kelmotra {
namespace {

void append_length(std::string& out, uint32_t length) {
  char bytes[4];
  std::memcpy(bytes, &length, sizeof bytes);
  out.append(bytes, sizeof bytes);
}

bool read_length(const std::string& in, size_t& at, uint32_t& length) {
  // Needs `at` to be no greater than in.size(), or the subtraction would wrap; decode_frame_body
  // keeps to this.
  if (in.size() - at < 4) return false;
  std::memcpy(&length, in.data() + at, 4);
  at += 4;
  return true;
}

// Reads exactly `size` bytes; false at the end of the stream or on an error.
bool read_exactly(int fd, char* p, size_t size) {
  size_t count = 0;
  return read_fully_or_errno(fd, p, size, count) == 0 && count == size;
}

}  // namespace

// For {"ok", "ab"} the body is 4 + (4 + 2) + (4 + 2) = 16 bytes, and the frame is 20 bytes with
// its own length in front.
std::string encode_frame(const std::vector<std::string>& texts) {
  std::string body;
  append_length(body, static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) {
    append_length(body, static_cast<uint32_t>(text.size()));
    body += text;
  }
  std::string frame;
  append_length(frame, static_cast<uint32_t>(body.size()));
  return frame + body;
}

bool send_texts(int fd, const std::vector<std::string>& texts) {
  const std::string frame = encode_frame(texts);
  const char* p = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    // send may take only part of the frame, so the loop goes on from where it stopped.
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool receive_texts(int fd, std::vector<std::string>& texts) {
  char head[4];
  if (!read_exactly(fd, head, sizeof head)) return false;
  uint32_t size = 0;
  std::memcpy(&size, head, sizeof size);
  // The body stays unread here, so the stream is no longer at a frame boundary and the caller must
  // give up the channel.
  if (size > kMaxFrameBytes) return false;
  std::string body(size, '\0');
  if (!read_exactly(fd, body.data(), body.size())) return false;
  return decode_frame_body(body, texts);
}

bool decode_frame_body(const std::string& body, std::vector<std::string>& texts) {
  size_t at = 0;
  uint32_t count = 0;
  // Each text takes at least its 4-byte length, so a larger count cannot be true and is refused
  // before the loop.
  if (!read_length(body, at, count) || count > body.size() / 4) return false;
  texts.clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!read_length(body, at, length) || body.size() - at < length) return false;
    texts.push_back(body.substr(at, length));
    at += length;
  }
  return at == body.size();
}

}  // namespace kelmotra
