#include "platform/desktop/SharedTables.h"

#include <cstdlib>
#include <string_view>

// Whatever is in a table file: each reader takes a valid front part, which
// encodes back to exactly the bytes it was read from, and reads back the
// same again. The first two bytes pick the table, so one corpus serves all.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const desktop::MessageTable table = desktop::parseMessageTable(bytes);
        const std::string again = desktop::encodeMessageTable(table.records);
        if (again != bytes.substr(0, table.consumed)
            || desktop::parseMessageTable(again).records != table.records)
            std::abort();
        break;
    }
    case 1: {
        const desktop::AtomTable table = desktop::parseAtomTable(bytes);
        const std::string again = desktop::encodeAtomTable(table.records);
        if (again != bytes.substr(0, table.consumed)
            || desktop::parseAtomTable(again).records != table.records)
            std::abort();
        break;
    }
    default:
        if (desktop::encodeHandleCounter(desktop::parseHandleCounter(bytes)).size() != 8)
            std::abort();
        break;
    }
    return 0;
}
