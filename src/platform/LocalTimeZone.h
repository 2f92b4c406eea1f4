#pragma once

// The machine's time zone as the process's local time.
class LocalTimeZone {
public:
    // Reads the machine's time zone once for the life of the process. Without this, every
    // local-time conversion checks the zone file again, which dominates loading a long log.
    // A change of the machine's zone is then seen at the next start, as on Windows.
    static void LoadOnce();
};
