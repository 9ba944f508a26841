// The two functions the host sees. Nothing unwinds into the host: any exception is a failure.
#include "host/Dispatcher.h"

#if defined(_WIN32)
#define FX_EXPORT extern "C" __declspec(dllexport)
#else
#define FX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Stored as the host asks; nothing in the plugin calls it.
FFLogCallback gLogCallback = nullptr;

} // namespace

FX_EXPORT FFMixed FX_FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                        FFInstanceID instanceID) {
    try {
        return fx::dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        FFMixed r;
        r.PointerValue = nullptr;
        r.UIntValue = fx::ffgl::kFail;
        return r;
    }
}

FX_EXPORT void FX_FFGL_CALL SetLogCallback(FFLogCallback callback) { gLogCallback = callback; }
