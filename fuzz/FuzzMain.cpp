// The libFuzzer entry point of one target; TESSALY_FUZZ_TARGET names its body.
#include "FuzzTargets.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Some readers need the application object (resources, paths); it lives for the run.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessaly::fuzz::TESSALY_FUZZ_TARGET(tessaly::fuzz::Bytes(data, size));
    return 0;
}
