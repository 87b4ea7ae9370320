#pragma once

// Memory freed by closing documents goes back to the system. The C library
// keeps what a program frees for its next allocations; after the pages of
// a few hundred large files that is hundreds of megabytes the process still
// holds. Once the event loop next gets to it, one call hands back what is
// free; calls before then add nothing.
void releaseFreedMemorySoon();
