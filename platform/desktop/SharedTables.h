#pragma once

#include "platform/desktop/Desktop.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The wire form of the small tables that the user's processes share in the
// per-user directory: the registered messages and the global atoms. Every
// process reads and rewrites them whole, under the table's lock.
//
// A table is a run of records, little-endian, with no header. Any process
// may have been killed half-way through a write, and the file lives where
// anything of the user's can scribble on it, so a reader trusts nothing:
// it takes records from the front for as long as each one could have been
// written by us, and treats the first one that could not (and everything
// after it) as a torn tail. Writing the table back then drops the tail. So
// every file parses, and none can stop a start.
namespace desktop {

inline constexpr UINT kFirstRegisteredMessage = 0xC000;
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;
inline constexpr ATOM kFirstAtom = 0xC000;
inline constexpr ATOM kLastAtom = 0xFFFF;

// Messages: number (4), name length (2), name. Numbers lie in
// kFirstRegisteredMessage..kLastRegisteredMessage; names are 1 to
// kMaxMessageName bytes without a zero byte. No number and no name appears
// twice.
struct MessageRecord {
    UINT number = 0;
    std::string name;

    bool operator==(const MessageRecord&) const = default;
};

struct MessageTable {
    std::vector<MessageRecord> records;
    // Bytes of the input that the records were read from; the rest is tail.
    std::size_t consumed = 0;
};

MessageTable parseMessageTable(std::string_view bytes);
std::string encodeMessageTable(const std::vector<MessageRecord>& records);

// Atoms: atom (2), name length (2), name, owner count (2), then per owner its
// process id (4), the id of its PID namespace (8) and the references it
// holds (4). Atoms lie in kFirstAtom..kLastAtom; names are 1 to kMaxAtomName
// bytes without a zero byte; an atom has 1 to kMaxAtomOwners owners, each
// with a pid above 0, at least one reference, and listed once. No atom and
// no name appears twice.
//
// The namespace travels with the pid because a pid means something only in
// its own namespace: a process judges the owners of its own namespace and
// leaves the others alone.
struct AtomOwner {
    std::uint32_t pid = 0;
    std::uint64_t pidNamespace = 0;
    std::uint32_t references = 0;

    bool operator==(const AtomOwner&) const = default;
};

struct AtomRecord {
    ATOM atom = 0;
    std::string name;
    std::vector<AtomOwner> owners;

    bool operator==(const AtomRecord&) const = default;
};

inline constexpr std::size_t kMaxAtomOwners = 0xFFFF;

struct AtomTable {
    std::vector<AtomRecord> records;
    std::size_t consumed = 0;
};

AtomTable parseAtomTable(std::string_view bytes);
std::string encodeAtomTable(const std::vector<AtomRecord>& records);

// The largest table a reader looks at; bytes past it are tail. Each is far
// above what the record limits allow anyone to reach by normal use.
inline constexpr std::size_t kMaxMessageTableSize = 8u << 20;
inline constexpr std::size_t kMaxAtomTableSize = 64u << 20;

// The window-handle counter: the last handle given out (8). A short file
// counts as 0.
std::uint64_t parseHandleCounter(std::string_view bytes);
std::string encodeHandleCounter(std::uint64_t last);

} // namespace desktop
