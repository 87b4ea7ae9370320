#pragma once

#include <QByteArray>

// A save writes its new content to a file beside the target, named
// ".kalamo-save-HOST-PID-START-TAG-RANDOM" (a tag of the machine's name, the
// process, its start time, a tag of the target's name), and renames it over
// the target. A process killed midway leaves that file behind; it is
// removed by the next save of the same target, or at the next start through
// a note the save kept while it ran. Only files of processes of this
// machine that are gone, and of this user, are removed.

// The folder for the notes of saves in progress (the per-user runtime
// folder); empty: no notes are kept. Set once, at the start.
void SetSaveNotesFolder(const QByteArray& folder);

// Removes what the saves noted there left, for every process that is gone.
void RemoveLeftoverSaves();

// For the save itself (FileAccess.cpp).
namespace saveleftovers {

// The name of this process's new files for the target, up to the random
// part.
QByteArray temporaryPrefix(const QByteArray& targetName);
// Removes the new files of the target that gone processes left in its
// folder.
void removeLeftoversOf(const QByteArray& folder, const QByteArray& targetName);

// Notes the new file while a save writes it; the note goes when the save
// ends, however it ends.
class Note {
public:
    explicit Note(const QByteArray& temporary);
    ~Note();
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

private:
    QByteArray m_note;
};

} // namespace saveleftovers
