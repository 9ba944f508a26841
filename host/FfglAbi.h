// The FFGL 2.x host binary interface: value types, function codes and record layouts, declared
// from the published interface description. Shared by the plugin and by the headless host.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define FX_FFGL_CALL __stdcall
#else
#define FX_FFGL_CALL
#endif

extern "C" {

typedef std::uint32_t FFUInt32;
typedef std::uint64_t FFUInt64;
typedef void* FFInstanceID;

/// Every argument and every result of plugMain; floats travel as their bit pattern.
typedef union FFMixed {
    FFUInt32 UIntValue;
    void* PointerValue;
} FFMixed;

typedef FFMixed(FX_FFGL_CALL* FFPlugMainFunc)(FFUInt32 functionCode, FFMixed inputValue,
                                              FFInstanceID instanceID);
typedef void(FX_FFGL_CALL* FFLogCallback)(char* text);
typedef void(FX_FFGL_CALL* FFSetLogCallbackFunc)(FFLogCallback callback);

struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4]; ///< no terminator
    char PluginName[16];
    FFUInt32 PluginType; ///< 0 effect, 1 source, 2 mixer
};

struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

struct GetStringStructTag {
    char* address;
    FFUInt32 maxToWrite; ///< bytes; the plugin writes no terminator
};

struct GetStringStruct {
    FFUInt32 parameterNumber;
    GetStringStructTag stringBuffer;
};

struct ThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
};

struct FFGLViewportStruct {
    unsigned int x, y, width, height; ///< GLuint
};

struct FFGLTextureStruct {
    FFUInt32 Width, Height;
    FFUInt32 HardwareWidth, HardwareHeight;
    unsigned int Handle; ///< GLuint texture name
};

struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    FFGLTextureStruct** inputTextures;
    unsigned int HostFBO; ///< GLuint
};

struct GetParamElementStruct { ///< codes 35, 36
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

struct SetParamElementValueStruct { ///< code 37
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

struct GetRangeSeparatorStruct { ///< code 48
    FFUInt32 ParameterNumber;
    FFUInt32 SeparatorIndex;
};

struct GetFileExtensionStruct { ///< code 44
    FFUInt32 ParameterNumber;
    FFUInt32 ExtensionNumber;
};

struct ParamEventStruct {
    FFUInt32 ParameterNumber;
    FFUInt64 eventFlags;
};

struct ParamEventsStruct { ///< code 46; a null buffer asks only for the count
    FFUInt32 numEvents;
    ParamEventStruct* events;
};

} // extern "C"

namespace fx::ffgl {

constexpr FFUInt32 kSuccess = 0;
constexpr FFUInt32 kFail = 0xFFFFFFFFu;
constexpr FFUInt32 kTrue = 1;
constexpr FFUInt32 kFalse = 0;

constexpr FFUInt32 kTypeEffect = 0;
constexpr FFUInt32 kParamRange = 10;
constexpr FFUInt32 kParamOption = 11;

enum Code : FFUInt32 {
    GetInfo = 0,
    Deinitialise = 2,
    GetNumParameters = 4,
    GetParameterName = 5,
    GetParameterDefault = 6,
    GetParameterDisplay = 7,
    SetParameter = 8,
    GetParameter = 9,
    GetPluginCaps = 10,
    GetExtendedInfo = 13,
    GetParameterType = 15,
    GetInputStatus = 16,
    ProcessOpenGL = 17,
    InstantiateGL = 18,
    DeinstantiateGL = 19,
    SetTime = 20,
    Connect = 21,
    Disconnect = 22,
    Resize = 23,
    GetNumElements = 31,
    GetParameterUsage = 32,
    GetShortName = 33,
    Initialise = 34,
    GetElementName = 35,
    GetElementValue = 36,
    SetElementValue = 37,
    SetBeatInfo = 38,
    SetHostInfo = 39,
    SetSampleRate = 40,
    GetRange = 41,
    GetThumbnail = 42,
    GetNumFileExtensions = 43,
    GetFileExtension = 44,
    GetParameterVisibility = 45,
    GetParameterEvents = 46,
    GetNumEntries = 47,
    GetEntry = 48,
    EnablePluginCap = 49,
    GetParameterGroup = 50,
    GetParameterDisplayName = 51,
};

/// A number as plugMain passes it in or out: the upper half of a 64-bit value stays zero.
inline FFMixed mixedUInt(FFUInt32 value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

/// A pointer as plugMain passes it in or out.
inline FFMixed mixedPointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

/// A float as it travels through plugMain: its 32-bit pattern, and back.
inline FFUInt32 floatToBits(float value) {
    FFUInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float floatFromBits(FFUInt32 bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

enum Capability : FFUInt32 {
    CapSetTime = 5,
    CapMinInputFrames = 10,
    CapMaxInputFrames = 11,
    CapTopLeftTextureOrientation = 16,
};

} // namespace fx::ffgl
