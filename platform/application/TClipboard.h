#pragma once

// The system clipboard, as far as the editor asks it.
inline constexpr int CF_TEXT = 1;

class TClipboard {
public:
    // CF_TEXT: whether the clipboard holds text, plain or with formatting,
    // that an editor can paste. Any other format reads false.
    bool HasFormat(int format) const;
};

TClipboard& Clipboard();
