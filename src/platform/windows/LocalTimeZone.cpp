#include "platform/LocalTimeZone.h"

// The Windows C runtime reads the zone once already.
void LocalTimeZone::LoadOnce() {}
