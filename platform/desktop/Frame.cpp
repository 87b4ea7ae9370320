/*
 * Turns a Frame into bytes and back. encodeFrame appends the fields in the order in which
 * decodeFrame finds them at fixed offsets, so a change to one must be matched in the other.
 * decodeFrame keeps no state between calls: a reader passes everything received so far, from the
 * frame's first byte, and tries again with more while the status is Incomplete.
 */
#include "platform/desktop/Frame.h"

namespace desktop {

namespace {

void putLE(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Goes from the last byte to the first, so the bytes 01 C0 give 0xC001. The caller must have
// checked that `bytes` bytes are there.
std::uint64_t getLE(const unsigned char* data, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | data[i];
    return value;
}

bool knownKind(std::uint16_t kind)
{
    return kind == static_cast<std::uint16_t>(FrameKind::Send)
        || kind == static_cast<std::uint16_t>(FrameKind::Post)
        || kind == static_cast<std::uint16_t>(FrameKind::Reply);
}

} // namespace

std::string encodeFrame(const Frame& frame)
{
    std::string out;
    out.reserve(kFrameHeaderSize + frame.payload.size());
    putLE(out, kFrameMagic, 4);
    putLE(out, kFrameVersion, 2);
    putLE(out, static_cast<std::uint16_t>(frame.kind), 2);
    putLE(out, frame.message, 4);
    putLE(out, frame.wParam, 8);
    putLE(out, static_cast<std::uint64_t>(frame.lParam), 8);
    putLE(out, frame.payload.size(), 4);
    out += frame.payload;
    return out;
}

DecodeResult decodeFrame(const unsigned char* data, std::size_t size)
{
    DecodeResult result;
    // Judge the fixed fields as soon as they have arrived, so that garbage is
    // dropped at once instead of being buffered up to a full header.
    if (size >= 4 && getLE(data, 4) != kFrameMagic) {
        result.status = DecodeStatus::Malformed;
        return result;
    }
    if (size >= 6 && getLE(data + 4, 2) != kFrameVersion) {
        result.status = DecodeStatus::Malformed;
        return result;
    }
    if (size >= 8 && !knownKind(static_cast<std::uint16_t>(getLE(data + 6, 2)))) {
        result.status = DecodeStatus::Malformed;
        return result;
    }
    if (size < kFrameHeaderSize)
        return result;

    // The length sits at 28 = 4 + 2 + 2 + 4 + 8 + 8. Judging it before waiting for the payload
    // bounds what a reader has to buffer.
    const std::uint64_t payloadSize = getLE(data + 28, 4);
    if (payloadSize > kMaxFramePayload) {
        result.status = DecodeStatus::Malformed;
        return result;
    }
    // Cannot wrap, as a full header is present by now. With a payload length of 10 and 40 bytes
    // received, 8 < 10 leaves the frame Incomplete.
    if (size - kFrameHeaderSize < payloadSize)
        return result;

    result.frame.kind = static_cast<FrameKind>(getLE(data + 6, 2));
    result.frame.message = static_cast<std::uint32_t>(getLE(data + 8, 4));
    result.frame.wParam = getLE(data + 12, 8);
    result.frame.lParam = static_cast<std::int64_t>(getLE(data + 20, 8));
    result.frame.payload.assign(reinterpret_cast<const char*>(data + kFrameHeaderSize), payloadSize);
    // Bytes after the frame are not an error; they are left to the caller.
    result.consumed = kFrameHeaderSize + payloadSize;
    result.status = DecodeStatus::Complete;
    return result;
}

} // namespace desktop
