/*
 * A static flag folds requests into one zero-delay timer, which trims the heap under glibc.
 */
#include "platform/application/FreedMemory.h"

#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreedMemorySoon()
{
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, [] {
        // Without this reset, no later request would schedule a trim.
        pending = false;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}
