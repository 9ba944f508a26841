// The function codes this plugin answers, each with what the host passes along with it and
// whether it needs a host instance. The dispatcher keeps one handler per row, in this order;
// test drivers draw their codes from the same list. A code missing here is answered with failure.
#pragma once

#include "host/FfglAbi.h"

#include <cstddef>

namespace fx::ffgl {

/// What arrives in `inputValue` with a code.
enum class Argument {
    None,            ///< unused
    Index,           ///< a parameter index in `UIntValue`
    CapabilityCode,  ///< a capability code in `UIntValue`
    SampleRate,      ///< a sample rate in `UIntValue`
    SetParameter,    ///< SetParameterStruct*
    Process,         ///< ProcessOpenGLStruct*
    Viewport,        ///< FFGLViewportStruct*
    Seconds,         ///< double*
    ElementQuery,    ///< GetParamElementStruct*
    ElementValue,    ///< SetParamElementValueStruct*
    BeatInfo,        ///< SetBeatinfoStruct*
    HostInfo,        ///< SetHostinfoStruct*
    RangeQuery,      ///< GetRangeStruct*
    Thumbnail,       ///< ThumbnailStruct*
    FileExtension,   ///< GetFileExtensionStruct*
    ParameterEvents, ///< ParamEventsStruct*
    RangeSeparator,  ///< GetRangeSeparatorStruct*
    StringQuery,     ///< GetStringStruct*
};

/// Whether a code is answered for the plugin as a whole or needs a host instance.
enum class Scope { Plugin, Instance };

struct CodeInfo {
    Code code;
    Argument argument;
    Scope scope;
};

inline constexpr CodeInfo kCodes[] = {
    {GetInfo, Argument::None, Scope::Plugin},
    {Deinitialise, Argument::None, Scope::Plugin},
    {GetNumParameters, Argument::None, Scope::Plugin},
    {GetParameterName, Argument::Index, Scope::Plugin},
    {GetParameterDefault, Argument::Index, Scope::Plugin},
    {GetParameterDisplay, Argument::Index, Scope::Instance},
    {SetParameter, Argument::SetParameter, Scope::Instance},
    {GetParameter, Argument::Index, Scope::Instance},
    {GetPluginCaps, Argument::CapabilityCode, Scope::Plugin},
    {GetExtendedInfo, Argument::None, Scope::Plugin},
    {GetParameterType, Argument::Index, Scope::Plugin},
    {GetInputStatus, Argument::Index, Scope::Instance},
    {ProcessOpenGL, Argument::Process, Scope::Instance},
    {InstantiateGL, Argument::Viewport, Scope::Plugin},
    {DeinstantiateGL, Argument::None, Scope::Instance},
    {SetTime, Argument::Seconds, Scope::Instance},
    {Connect, Argument::None, Scope::Instance},
    {Disconnect, Argument::None, Scope::Instance},
    {Resize, Argument::Viewport, Scope::Instance},
    {GetNumElements, Argument::Index, Scope::Plugin},
    {GetParameterUsage, Argument::Index, Scope::Plugin},
    {GetShortName, Argument::None, Scope::Plugin},
    {Initialise, Argument::None, Scope::Plugin},
    {GetElementName, Argument::ElementQuery, Scope::Plugin},
    {GetElementValue, Argument::ElementQuery, Scope::Plugin},
    {SetElementValue, Argument::ElementValue, Scope::Instance},
    {SetBeatInfo, Argument::BeatInfo, Scope::Instance},
    {SetHostInfo, Argument::HostInfo, Scope::Instance},
    {SetSampleRate, Argument::SampleRate, Scope::Instance},
    {GetRange, Argument::RangeQuery, Scope::Plugin},
    {GetThumbnail, Argument::Thumbnail, Scope::Plugin},
    {GetNumFileExtensions, Argument::Index, Scope::Plugin},
    {GetFileExtension, Argument::FileExtension, Scope::Plugin},
    {GetParameterVisibility, Argument::Index, Scope::Plugin},
    {GetParameterEvents, Argument::ParameterEvents, Scope::Instance},
    {GetNumEntries, Argument::Index, Scope::Plugin},
    {GetEntry, Argument::RangeSeparator, Scope::Plugin},
    {EnablePluginCap, Argument::CapabilityCode, Scope::Plugin},
    {GetParameterGroup, Argument::StringQuery, Scope::Plugin},
    {GetParameterDisplayName, Argument::StringQuery, Scope::Instance},
};

inline constexpr std::size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

} // namespace fx::ffgl
