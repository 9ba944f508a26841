// Just enough of the CGL interface for a syntax-only check of platform_macos.cpp on a machine
// without the macOS SDK: the declaration that file uses, written from Apple's documentation.
#pragma once

typedef struct _CGLContextObject* CGLContextObj;

#ifdef __cplusplus
extern "C" {
#endif
CGLContextObj CGLGetCurrentContext(void);
#ifdef __cplusplus
}
#endif
