#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The wire form of one window message between two processes of the user.
// A connection carries exactly one request frame (a sent or a posted
// message) and, for a sent message, one reply frame back. Every field is
// little-endian and the header has a fixed size, so the reader can tell a
// complete frame from a truncated one before it trusts anything in it.
namespace desktop {

enum class FrameKind : std::uint16_t {
    Send = 1, // the sender waits for a Reply
    Post = 2, // the sender does not wait
    Reply = 3, // the result of a Send, in lParam
};

struct Frame {
    FrameKind kind = FrameKind::Post;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    // The sender's activation token (ActivationToken.h) when it granted the
    // receiver the foreground, else empty.
    std::string payload;

    bool operator==(const Frame&) const = default;
};

inline constexpr std::uint32_t kFrameMagic = 0x464d4c4b; // "KLMF"
inline constexpr std::uint16_t kFrameVersion = 1;
// magic 4, version 2, kind 2, message 4, wParam 8, lParam 8, payload length 4
inline constexpr std::size_t kFrameHeaderSize = 32;
// No payload of ours comes near this; anything larger is not ours.
inline constexpr std::uint32_t kMaxFramePayload = 8192;
inline constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxFramePayload;

std::string encodeFrame(const Frame& frame);

enum class DecodeStatus {
    Complete, // a frame was read; `consumed` bytes belong to it
    Incomplete, // the bytes so far are a valid beginning; wait for more
    Malformed, // not a frame of ours; the connection is to be dropped
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Incomplete;
    Frame frame;
    std::size_t consumed = 0;
};

// Reads one frame from the start of `data`. Never reads past `size`.
DecodeResult decodeFrame(const unsigned char* data, std::size_t size);

} // namespace desktop
