#include "StoreLoaderCheck.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer entry point for one loader, chosen at build time; a misbehaving loader aborts, so
// the fuzzer records the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString problem = StoreLoaderCheck::Check(
        QUILLMERE_FUZZ_LOADER,
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!problem.isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
