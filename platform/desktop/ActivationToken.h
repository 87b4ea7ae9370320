#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The launcher's proof that the user has just asked for a start. A desktop
// that prevents focus stealing lets a window come to the front only with it:
// on X11 the startup id (DESKTOP_STARTUP_ID, whose "_TIME<n>" tail is the X
// server time of the user's action), on Wayland the activation token
// (XDG_ACTIVATION_TOKEN). A second start never shows a window, so it hands
// its token to the running instance, which activates with it.
namespace desktop {

struct ActivationToken {
    std::string startupId;
    std::string waylandToken;

    bool empty() const { return startupId.empty() && waylandToken.empty(); }
    bool operator==(const ActivationToken&) const = default;
};

// Tokens are short printable ASCII without blanks; anything else is not one.
inline constexpr std::size_t kMaxActivationTokenLength = 1024;
bool isActivationTokenText(std::string_view text);

// The token of this process's launch, from its environment; fields that are
// unset or not token text stay empty.
ActivationToken launchActivationToken();

// The form a token travels in, as a frame's payload: per field a tag (1: the
// startup id, 2: the Wayland token), its length (2, little-endian) and its
// text. Decoding refuses anything that encoding could not have written.
std::string encodeActivationToken(const ActivationToken& token);
std::optional<ActivationToken> decodeActivationToken(std::string_view bytes);

// The X server time in a startup id ("..._TIME1234"), if it has one.
std::optional<std::uint32_t> startupIdTimestamp(std::string_view startupId);

} // namespace desktop
