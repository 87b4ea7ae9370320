#pragma once

#include "platform/desktop/UserDirectory.h"
#include "platform/recovery/PageCopy.h"

#include <QString>

#include <map>
#include <set>
#include <string>
#include <vector>

// The folder in which the running instance keeps a copy of every unsaved
// page, so that a page outlives a process that is killed or loses its
// display: $XDG_STATE_HOME/kalamo when the variable names an absolute
// folder, else ~/.local/state/kalamo. The folder is the user's alone (0700,
// not a symbolic link, owned by the user), and so is every file in it
// (0600); another user's folder is not used and another user's file is
// never read.
//
// Each instance holds a lock there for its life, TOKEN.lock, and keeps
// its copies as TOKEN-ID.copy, each written aside and renamed over. A
// normal end removes them; any other end leaves them for the next start,
// which finds them by their owner's lock being free.
//
// Problems are warnings on standard error ("kalamo: ..."); nothing here
// raises.
class CopyStore {
public:
    // Opens, or makes, the folder and takes this instance's lock in it. A
    // folder that is refused gives a store that keeps nothing (usable()
    // false), after a warning that says why.
    CopyStore();
    // Lets the lock go and leaves the files: only removeAll is a normal end.
    ~CopyStore();
    CopyStore(const CopyStore&) = delete;
    CopyStore& operator=(const CopyStore&) = delete;

    bool usable() const { return m_dir.valid() && m_lock.valid(); }
    // Where the copies are kept, for messages.
    const std::string& folder() const { return m_folder; }
    const CopyOwner& owner() const { return m_owner; }

    // Makes `copy` the copy of this instance's page `id`, its owner and time
    // filled in. On a failure (a full disk, say) the former copy stays
    // whole, and false is returned after a warning, one per page until a
    // write of it succeeds again.
    bool write(quint64 id, PageCopy copy);
    // The page's copy goes: the page was saved or closed.
    void remove(quint64 id);
    // The normal end: every copy of this instance and its lock go.
    void removeAll();
    // Whether a copy of this instance is on disk.
    bool keepsCopies() const { return !m_written.empty(); }

    // The copies left by instances that are gone, oldest page order first,
    // read whole and checked; their content is not kept. A damaged copy,
    // one of another program or version, a symbolic link and a file of
    // another user are skipped with a warning. The owners of what is found
    // stay held (their locks taken) until discardFound, so that no other
    // start offers them meanwhile; copies of live instances are not looked
    // at. The lock, and any copy cut short, of an instance that is gone and
    // kept no page go: nothing of it is left to offer.
    struct Found {
        std::string name;
        PageCopy copy; // without its content
    };
    std::vector<Found> findAbandoned();
    // The copy with its content, read again; raises CopyError.
    PageCopy readFound(const Found& found) const;
    // The found copy stays on disk at discardFound (it could not be shown),
    // for a later start to offer again.
    void leaveFound(const Found& found);
    // The copies found, and their owners' locks, go.
    void discardFound();

    // At most this many copies are looked at in one start.
    static constexpr int kMaxCopiesRead = 1000;
    // A lock younger than this may be one that a start has just made and is
    // about to take: it is not taken for one left behind.
    static constexpr int kLockSettleSeconds = 60;

private:
    std::string copyName(quint64 id) const;
    bool claimOwner(const CopyOwner& owner);
    void removeLeftLocks(const std::vector<std::string>& names);
    void warn(const std::string& text) const;

    std::string m_folder;
    desktop::Fd m_dir;
    desktop::Fd m_lock;
    CopyOwner m_owner;
    std::set<quint64> m_written;
    std::set<quint64> m_failing;
    // Owners taken over by findAbandoned, by token name, and the copies found.
    std::map<std::string, desktop::Fd> m_claimed;
    std::vector<std::string> m_foundNames;
};

// The folder's path as the environment names it; empty without a home.
std::string copiesFolderPath();
