#pragma once

#include "editor/KalamoFrm.h"

#include <QPointer>

// Holds the window's disk checks (KalamoFrmDisk.cpp) back for its scope:
// a command that saves or closes pages, or a question of the program's own,
// is not interrupted by a reload question. A check that came meanwhile runs
// once the last hold ends.
class DiskChecksHeld {
public:
    explicit DiskChecksHeld(TKalamoForm& form);
    ~DiskChecksHeld();
    DiskChecksHeld(const DiskChecksHeld&) = delete;
    DiskChecksHeld& operator=(const DiskChecksHeld&) = delete;

private:
    QPointer<TKalamoForm> m_form;
};
