/*
 * Reads the desktop's activation tokens from the environment, and packs tokens into bytes and
 * back. Encoding writes the fields as they are, while reading the environment and decoding both
 * accept text only through isActivationTokenText; decoding refuses the whole input at the first
 * thing that does not fit.
 */
#include "platform/desktop/ActivationToken.h"

#include <cstdlib>

namespace desktop {

namespace {

enum Tag : unsigned char {
    kStartupIdTag = 1,
    kWaylandTokenTag = 2,
};

// Writes the tag, the length with its low byte first, then the text: "abc" under tag 1 becomes 1,
// 3, 0, a, b, c. An empty text writes nothing, and a length has to fit 16 bits.
void putField(std::string& out, Tag tag, const std::string& text)
{
    if (text.empty())
        return;
    out.push_back(static_cast<char>(tag));
    out.push_back(static_cast<char>(text.size() & 0xff));
    out.push_back(static_cast<char>((text.size() >> 8) & 0xff));
    out += text;
}

std::string fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && isActivationTokenText(value) ? std::string(value) : std::string();
}

} // namespace

bool isActivationTokenText(std::string_view text)
{
    if (text.empty() || text.size() > kMaxActivationTokenLength)
        return false;
    for (const char c : text) {
        // Holds for signed and unsigned char alike: a byte from 0x80 up is either negative or
        // above 0x7e.
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

ActivationToken launchActivationToken()
{
    return {fromEnvironment("DESKTOP_STARTUP_ID"), fromEnvironment("XDG_ACTIVATION_TOKEN")};
}

std::string encodeActivationToken(const ActivationToken& token)
{
    std::string out;
    putField(out, kStartupIdTag, token.startupId);
    putField(out, kWaylandTokenTag, token.waylandToken);
    return out;
}

std::optional<ActivationToken> decodeActivationToken(std::string_view bytes)
{
    ActivationToken token;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 3)
            return std::nullopt;
        const auto tag = static_cast<unsigned char>(bytes[pos]);
        // The casts keep bytes from 0x80 up from being sign-extended; 0x2c then 0x01 gives 300.
        const std::size_t length = static_cast<unsigned char>(bytes[pos + 1])
            | (static_cast<std::size_t>(static_cast<unsigned char>(bytes[pos + 2])) << 8);
        pos += 3;
        if (bytes.size() - pos < length)
            return std::nullopt;
        const std::string_view text = bytes.substr(pos, length);
        pos += length;
        if (!isActivationTokenText(text))
            return std::nullopt;
        // Empty text was refused above, so a field that is not empty has been read already.
        std::string* field = tag == kStartupIdTag ? &token.startupId
            : tag == kWaylandTokenTag             ? &token.waylandToken
                                                  : nullptr;
        // Each field once, in the order encoding writes them.
        if (!field || !field->empty() || (tag == kStartupIdTag && !token.waylandToken.empty()))
            return std::nullopt;
        field->assign(text);
    }
    return token;
}

std::optional<std::uint32_t> startupIdTimestamp(std::string_view startupId)
{
    const std::size_t at = startupId.rfind("_TIME");
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = startupId.substr(at + 5);
    // Ten digits are at most 9999999999, so value cannot overflow before the range check;
    // "x_TIME42" gives 42.
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // 0 is X's CurrentTime, which proves nothing about the user's action.
    if (value == 0 || value > 0xffffffffu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace desktop
