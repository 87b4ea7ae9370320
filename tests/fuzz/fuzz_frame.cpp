#include "platform/desktop/ActivationToken.h"
#include "platform/desktop/Frame.h"

#include <cstdlib>

// Whatever a peer writes to a window's endpoint: the decoder must either
// wait, refuse, or give a frame that encodes back to the bytes it consumed;
// an activation token in its payload is refused or encodes back the same.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const desktop::DecodeResult result = desktop::decodeFrame(data, size);
    if (result.status != desktop::DecodeStatus::Complete)
        return 0;
    if (result.consumed > size || result.consumed > desktop::kMaxFrameSize)
        std::abort();
    const std::string again = desktop::encodeFrame(result.frame);
    if (again.size() != result.consumed
        || again.compare(0, again.size(), reinterpret_cast<const char*>(data), again.size()) != 0)
        std::abort();
    if (const auto token = desktop::decodeActivationToken(result.frame.payload)) {
        if (desktop::encodeActivationToken(*token) != result.frame.payload)
            std::abort();
        desktop::startupIdTimestamp(token->startupId);
    }
    return 0;
}
