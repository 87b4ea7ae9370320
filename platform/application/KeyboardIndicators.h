#pragma once

#include <optional>

enum class KeyboardIndicator { CapsLock, NumLock };

// The keyboard's indicator as the display server had it when the event
// loop last woke, or nothing when the display cannot tell (not X11, or no
// such indicator defined).
std::optional<bool> keyboardIndicator(KeyboardIndicator indicator);
