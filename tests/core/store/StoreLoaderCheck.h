#pragma once

#include <QByteArrayView>
#include <QString>

// What every loader of a stored file must do with any input whatsoever: either refuse it as
// unreadable, or load it such that what is written back loads again and settles after one
// rewrite. Shared by the mutation test and the libFuzzer targets.
class StoreLoaderCheck {
public:
    enum class Loader { Jobs, Settings, Logs };

    // Null when the loader behaved; otherwise what went wrong.
    static QString Check(Loader loader, QByteArrayView fileBytes);
};
