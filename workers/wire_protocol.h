#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelmotra {

// The messages between the program and a graph worker over their stream socket:
// each message is a list of texts, framed as a 4-byte length and the bytes.
// A request is {folder, image path, arguments...}; an answer is {"ok", digest}
// (the drawn PNG's digest as draw_with_librrd returns it) or {"failed", message}. The archive
// password never travels this way.

// The largest frame body receive_texts accepts; a larger announced size is
// refused before anything is allocated (argument lists are a few kilobytes).
inline constexpr uint32_t kMaxFrameBytes = 1U << 20;

// Encodes `texts` as one frame: length, then per text its length and bytes.
std::string encode_frame(const std::vector<std::string>& texts);

// Writes one frame with `texts` to `fd`, never raising SIGPIPE.
// Returns false when the other end is gone or the write fails.
bool send_texts(int fd, const std::vector<std::string>& texts);

// Decodes the body of one frame (what follows its length) into `texts`; false
// when it is malformed (a count or length running past the body, bytes left
// after the last text).
bool decode_frame_body(const std::string& body, std::vector<std::string>& texts);

// Reads one frame from `fd` into `texts`. Returns false at the end of the
// stream, on a read error or on a malformed frame (a size above kMaxFrameBytes,
// a count or length running past the body, bytes left after the last text).
bool receive_texts(int fd, std::vector<std::string>& texts);

}  // namespace kelmotra
