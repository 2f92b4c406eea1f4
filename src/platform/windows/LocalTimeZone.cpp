#include "platform/LocalTimeZone.h"

#include <QtGlobal>

// The app's zone is the machine's: the scheduler reads it through QTimeZone. Local date-times go
// through the C runtime, which follows a TZ variable instead, and reads only its own format: a
// zone name such as "Europe/Berlin", which shells of Unix descent (Cygwin, MSYS2) and Wine pass
// on, would make local time UTC. So TZ goes; the runtime then takes the machine's zone, once.
void LocalTimeZone::LoadOnce() {
    qunsetenv("TZ");
}
