#pragma once

#include <QString>

// The search path of programs started by name.
class ProgramSearch {
public:
    // Makes `folder` the first entry of PATH for this process and the programs it starts, so a
    // program shipped beside the app is found before one of the same name elsewhere. Other
    // entries keep their order; an earlier entry for the same folder is dropped.
    static void PutFirstOnPath(const QString& folder);
};
