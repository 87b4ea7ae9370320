/*
 * Forwards each beep to the current answerer and keeps no state.
 */
#include "platform/dialogs/MessageBeep.h"

#include "platform/dialogs/DialogAnswerer.h"

void MessageBeep(unsigned type)
{
    DialogAnswerer::current().beep(type);
}
