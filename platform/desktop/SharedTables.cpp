/*
 * Converts the shared message and atom tables and the handle counter between bytes and records.
 * Parsing runs a Reader over the input and keeps records until one breaks a limit or repeats a
 * number or name already taken; where it stopped is reported as `consumed`, not as an error. The
 * encoders write the same layout back but check no limits, so their callers must pass records that
 * the parsers would accept. Nothing here touches files or locks.
 */
#include "platform/desktop/SharedTables.h"

#include <algorithm>
#include <set>

namespace desktop {

namespace {

void putLE(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads from the front of a view, never past its end.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    // On failure both the position and `value` stay as they were.
    bool number(int bytes, std::uint64_t& value)
    {
        // m_pos never passes the end, so the subtraction cannot wrap; m_pos plus an untrusted
        // length is never formed.
        if (m_bytes.size() - m_pos < static_cast<std::size_t>(bytes))
            return false;
        value = 0;
        // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
        // overwrite the higher bytes with ones.
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[m_pos + i]);
        m_pos += bytes;
        return true;
    }

    bool text(std::size_t length, std::string& out)
    {
        if (m_bytes.size() - m_pos < length)
            return false;
        out.assign(m_bytes.substr(m_pos, length));
        m_pos += length;
        return true;
    }

    std::size_t position() const { return m_pos; }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

bool goodName(const std::string& name, std::size_t maxLength)
{
    return !name.empty() && name.size() <= maxLength && name.find('\0') == std::string::npos;
}

// One message record, or false for the first byte that cannot belong to one.
bool readMessage(Reader& in, MessageRecord& record)
{
    std::uint64_t number = 0;
    std::uint64_t length = 0;
    // The range is judged on the full 64-bit value, before it is narrowed to a UINT.
    if (!in.number(4, number) || number < kFirstRegisteredMessage || number > kLastRegisteredMessage)
        return false;
    if (!in.number(2, length) || length == 0 || length > static_cast<std::uint64_t>(kMaxMessageName))
        return false;
    if (!in.text(length, record.name) || !goodName(record.name, kMaxMessageName))
        return false;
    record.number = static_cast<UINT>(number);
    return true;
}

// May leave `record` half filled and the reader part-way through when it returns false, so the
// caller must discard the record and stop.
bool readAtom(Reader& in, AtomRecord& record)
{
    std::uint64_t atom = 0;
    std::uint64_t length = 0;
    std::uint64_t ownerCount = 0;
    if (!in.number(2, atom) || atom < kFirstAtom || atom > kLastAtom)
        return false;
    if (!in.number(2, length) || length == 0 || length > static_cast<std::uint64_t>(kMaxAtomName))
        return false;
    if (!in.text(length, record.name) || !goodName(record.name, kMaxAtomName))
        return false;
    // Two bytes cannot hold more than kMaxAtomOwners, so only zero needs refusing.
    if (!in.number(2, ownerCount) || ownerCount == 0)
        return false;
    record.atom = static_cast<ATOM>(atom);
    record.owners.clear();
    for (std::uint64_t i = 0; i < ownerCount; ++i) {
        std::uint64_t pid = 0;
        std::uint64_t pidNamespace = 0;
        std::uint64_t references = 0;
        if (!in.number(4, pid) || !in.number(8, pidNamespace) || !in.number(4, references))
            return false;
        // A pid is positive as a pid_t; the top bit would make it negative.
        if (pid == 0 || pid > 0x7fffffff || references == 0)
            return false;
        const AtomOwner owner {
            static_cast<std::uint32_t>(pid), pidNamespace, static_cast<std::uint32_t>(references)};
        // The same pid in two namespaces means two different processes, so only a match on both
        // counts as a repeat.
        const bool listed = std::any_of(record.owners.begin(), record.owners.end(),
            [&](const AtomOwner& o) { return o.pid == owner.pid && o.pidNamespace == owner.pidNamespace; });
        if (listed)
            return false;
        record.owners.push_back(owner);
    }
    return true;
}

} // namespace

MessageTable parseMessageTable(std::string_view bytes)
{
    MessageTable table;
    // A record that crosses the size cap looks cut short and ends the table there.
    Reader in(bytes.substr(0, std::min(bytes.size(), kMaxMessageTableSize)));
    std::set<UINT> numbers;
    std::set<std::string> names;
    for (;;) {
        MessageRecord record;
        // Also the normal way out: at the end of the input there are no four bytes left for a
        // number. Each accepted record takes at least 7 bytes (4 + 2 + 1), so the loop always
        // ends.
        if (!readMessage(in, record) || numbers.count(record.number) || names.count(record.name))
            break;
        numbers.insert(record.number);
        names.insert(record.name);
        table.records.push_back(std::move(record));
        // Updated only once a record is accepted, because a refused one may already have moved the
        // reader on. After an 8-byte record and a torn one, `consumed` stays 8.
        table.consumed = in.position();
    }
    return table;
}

// Number 0xC001 with the name "ab" becomes 01 C0 00 00 02 00 61 62.
std::string encodeMessageTable(const std::vector<MessageRecord>& records)
{
    std::string out;
    for (const MessageRecord& record : records) {
        putLE(out, record.number, 4);
        putLE(out, record.name.size(), 2);
        out += record.name;
    }
    return out;
}

AtomTable parseAtomTable(std::string_view bytes)
{
    AtomTable table;
    Reader in(bytes.substr(0, std::min(bytes.size(), kMaxAtomTableSize)));
    std::set<ATOM> atoms;
    std::set<std::string> names;
    for (;;) {
        AtomRecord record;
        if (!readAtom(in, record) || atoms.count(record.atom) || names.count(record.name))
            break;
        atoms.insert(record.atom);
        // The set needs its own copy of the name, taken before the record is moved away.
        names.insert(record.name);
        table.records.push_back(std::move(record));
        table.consumed = in.position();
    }
    return table;
}

std::string encodeAtomTable(const std::vector<AtomRecord>& records)
{
    std::string out;
    for (const AtomRecord& record : records) {
        putLE(out, record.atom, 2);
        putLE(out, record.name.size(), 2);
        out += record.name;
        // The count must fit two bytes: 65536 owners would be written as 0, which readAtom refuses
        // along with everything after it.
        putLE(out, record.owners.size(), 2);
        for (const AtomOwner& owner : record.owners) {
            putLE(out, owner.pid, 4);
            putLE(out, owner.pidNamespace, 8);
            putLE(out, owner.references, 4);
        }
    }
    return out;
}

std::uint64_t parseHandleCounter(std::string_view bytes)
{
    Reader in(bytes);
    std::uint64_t last = 0;
    // Bytes past the eighth are ignored.
    return in.number(8, last) ? last : 0;
}

std::string encodeHandleCounter(std::uint64_t last)
{
    std::string out;
    putLE(out, last, 8);
    return out;
}

} // namespace desktop
