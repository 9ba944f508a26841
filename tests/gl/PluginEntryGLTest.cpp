// The plugin as a host sees it through plugMain: information, the parameter list, parameter
// exchange, instances, and every failure path for null or bad input.
#include "tests/gl/GlTestEnvironment.h"
#include "tests/gl/PluginFixture.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/HeadlessHost.h"
#include "tools/headless/InputTexture.h"
#include "tools/headless/OutputTarget.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fx::test {
namespace {

using headless::HeadlessHost;
using headless::PluginLibrary;

// Adds raw calls beside the host wrapper, so a test can send arbitrary codes, null records and a
// missing instance and look at the unprocessed answer.
class PluginEntryGLTest : public PluginGLTest {
protected:
    // Sends an integer argument. Leaving inst out makes it a call without an instance.
    FFMixed call(FFUInt32 code, FFUInt32 value, FFInstanceID inst = nullptr) {
        return plugin().callUInt(code, value, inst);
    }
    // The same for codes whose argument is a pointer to a record; ptr may be null on purpose.
    FFMixed callPtr(FFUInt32 code, void* ptr, FFInstanceID inst = nullptr) {
        return plugin().callPtr(code, ptr, inst);
    }
};

TEST_F(PluginEntryGLTest, PluginInformation) {
    const PluginInfoStruct* info = host.pluginInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The ID is four characters with no terminator, so the length has to be given.
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "7QKD");
    EXPECT_STREQ(info->PluginName, "Quarn Corvane");
    EXPECT_EQ(info->PluginType, 0u);

    const PluginExtendedInfoStruct* ext = host.extendedInfo();
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    ASSERT_NE(ext->Description, nullptr);
    ASSERT_NE(ext->About, nullptr);
    EXPECT_STREQ(ext->Description, "");
    EXPECT_STREQ(ext->About, "");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);

    struct Cap {
        FFUInt32 code, answer;
    };
    // An unsupported or unknown capability answers 0, not the failure code; 0 and 99 check the
    // unknown case. Enabling 16, which answers 0 here, must fail below.
    for (const Cap c : {Cap{5, 1}, Cap{10, 1}, Cap{11, 1}, Cap{16, 0}, Cap{0, 0}, Cap{99, 0}})
        EXPECT_EQ(host.capability(c.code), c.answer) << "capability " << c.code;
    EXPECT_EQ(host.enableCapability(16), ffgl::kFail);
}

// The count is asked for right after a deinitialise, with no initialise between, and again after a
// full deinitialise and initialise cycle. Both times the plugin must give the complete count.
TEST_F(PluginEntryGLTest, CountCreatesThePrototypeAndSurvivesDeinitialise) {
    EXPECT_EQ(host.deinitialise(), ffgl::kSuccess);
    EXPECT_EQ(host.parameterCount(), 23u);
    EXPECT_EQ(host.deinitialise(), ffgl::kSuccess);
    EXPECT_EQ(host.initialise(), ffgl::kSuccess);
    EXPECT_EQ(host.parameterCount(), 23u);
}

// One expected parameter. In the table, type 11 rows carry option labels and type 10 rows are
// plain ranges with an empty list.
struct ExpectedParam {
    const char* name;
    const char* display;
    FFUInt32 type;
    float def, min, max;
    std::vector<std::string> options;
};

// The order of the rows is the parameter index, which other tests use as a bare number: 1 is
// Levels, 2 Grain, 7 Mix, 16 Material and 22 Render_Scale. Option rows keep the range 0 to 1
// however many labels they have, so Material has twelve labels and still a maximum of 1.
const std::vector<ExpectedParam>& expectedParams() {
    static const std::vector<ExpectedParam> rows = {
        {"Palette", "Palette", 11, 0, 0, 1, {"Wildfire", "Sunset", "Teal", "Sepia"}},
        {"Levels", "Levels", 10, 5, 2, 6, {}},
        {"Grain", "Grain", 10, 0.5f, 0, 1, {}},
        {"Halftone", "Halftone", 10, 0.4f, 0, 1, {}},
        {"Misreg", "Misreg", 10, 0.3f, 0, 1, {}},
        {"Ink", "Ink", 10, 0.6f, 0, 1, {}},
        {"Volume_3D", "Volume 3D", 10, 0, 0, 1, {}},
        {"Mix", "Mix", 10, 1, 0, 1, {}},
        {"Motion_Mode", "Motion Mode", 11, 0, 0, 1, {"No Motion", "Motion"}},
        {"Motion", "Motion", 10, 1, 0, 1, {}},
        {"Motion_Sens", "Motion Sens", 10, 0.6f, 0, 1, {}},
        {"Motion_Decay", "Motion Decay", 10, 0.92f, 0, 0.99f, {}},
        {"Studio_3D", "Studio 3D", 10, 0, 0, 1, {}},
        {"Debris", "Debris", 10, 0.35f, 0, 1, {}},
        {"Collide", "Collide", 10, 1, 0, 1, {}},
        {"Ground", "Ground", 10, 1, 0, 1, {}},
        {"Material",
         "Material",
         11,
         0,
         0,
         1,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
          "Light", "Sparks", "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", 10, 0.8f, 0, 1, {}},
        {"Inertia", "Inertia", 10, 1, 0, 2, {}},
        {"Scope", "Scope", 11, 0, 0, 1, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", 11, 0, 0, 1, {"Alpha (QuarnAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", 10, 0.12f, 0, 1, {}},
        {"Render_Scale", "Render Scale", 11, 0, 0, 1, {"Auto", "Full", "75%", "50%"}},
    };
    return rows;
}

TEST_F(PluginEntryGLTest, TheTwentyThreeParameters) {
    FFInstanceID inst = host.instantiate(64, 36);
    ASSERT_NE(inst, nullptr);
    const std::vector<headless::ParameterInfo> params = host.parameters(inst);
    const auto& expected = expectedParams();
    // Stops the test on a wrong count, since the loop indexes both lists with the same i.
    ASSERT_EQ(params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedParam& e = expected[i];
        const headless::ParameterInfo& p = params[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.displayName, e.display);
        EXPECT_EQ(p.type, e.type);
        EXPECT_EQ(p.defaultValue, e.def);
        EXPECT_EQ(p.min, e.min);
        EXPECT_EQ(p.max, e.max);
        EXPECT_EQ(p.optionLabels, e.options);
        // A range parameter counts as one element, an option parameter as one per label: Grain
        // gives 1, Palette gives 4.
        EXPECT_EQ(host.elementCount(static_cast<FFUInt32>(i)),
                  e.options.empty() ? 1u : e.options.size());
        // An element's value is its position in the list, so Water, the sixth Material label, has
        // the value 5.
        for (std::size_t k = 0; k < e.options.size(); ++k)
            EXPECT_EQ(host.elementValue(static_cast<FFUInt32>(i), static_cast<FFUInt32>(k)),
                      static_cast<float>(k));
        // A fresh instance holds every default.
        EXPECT_EQ(host.getParameter(inst, static_cast<FFUInt32>(i)), e.def);
        EXPECT_EQ(call(ffgl::GetParameterVisibility, static_cast<FFUInt32>(i)).UIntValue, 1u);
        EXPECT_EQ(call(ffgl::GetParameterUsage, static_cast<FFUInt32>(i)).UIntValue, 0u);
    }
    EXPECT_EQ(host.deinstantiate(inst), ffgl::kSuccess);
}

// Range parameters store what they are sent, even outside their range. Option parameters store a
// number that falls within their list and fall back to 0 for the rest.
TEST_F(PluginEntryGLTest, GetSetAndDisplay) {
    FFInstanceID inst = host.instantiate(64, 36);
    ASSERT_NE(inst, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The value sent, the value expected back and its display text, which has six decimals.
    struct Row {
        const char* name;
        FFUInt32 index;
        float set;
        float stored;
        const char* display;
    };
    // Mix keeps 1.5 although its maximum is 1. Material has indices 0 to 11, so 2.7 is kept as it
    // is, while 12, -1, NaN, infinity and 3e38 become 0.
    const Row rows[] = {
        {"Levels between whole numbers", 1, 2.5f, 2.5f, "2.500000"},
        {"Mix above its range", 7, 1.5f, 1.5f, "1.500000"},
        {"Material index", 16, 3.0f, 3.0f, "3.000000"},
        {"Material fraction", 16, 2.7f, 2.7f, "2.700000"},
        {"Material past the end", 16, 12.0f, 0.0f, "0.000000"},
        {"Material minus one", 16, -1.0f, 0.0f, "0.000000"},
        {"Material NaN", 16, nan, 0.0f, "0.000000"},
        {"Material infinity", 16, inf, 0.0f, "0.000000"},
        {"Material huge", 16, 3e38f, 0.0f, "0.000000"},
        {"Render_Scale option 2", 22, 2.0f, 2.0f, "2.000000"},
        {"Grain default", 2, 0.5f, 0.5f, "0.500000"},
        {"Levels default", 1, 5.0f, 5.0f, "5.000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting succeeds even when the value is replaced by 0, so a host learns of the
        // replacement only by reading it back.
        EXPECT_EQ(host.setParameter(inst, row.index, row.set), ffgl::kSuccess);
        EXPECT_EQ(host.getParameter(inst, row.index), row.stored);
        EXPECT_EQ(host.parameterDisplayText(inst, row.index).value_or("<null>"), row.display);
    }

    // A range parameter keeps NaN as sent; its display text is still a terminated C string.
    EXPECT_EQ(host.setParameter(inst, 2, nan), ffgl::kSuccess);
    // NaN compares unequal to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(host.getParameter(inst, 2)));
    // Written out in full this number has 39 digits, a sign and six decimals, far more than the
    // display text holds. The text is expected to stop after 16 characters: the minus sign and the
    // first 15 digits.
    EXPECT_EQ(host.setParameter(inst, 2, -3e38f), ffgl::kSuccess);
    // Uses the raw call to examine the returned pointer itself; strlen below relies on the
    // terminator being there.
    const FFMixed text = call(ffgl::GetParameterDisplay, 2, inst);
    ASSERT_NE(text.PointerValue, nullptr);
    EXPECT_EQ(std::strlen(static_cast<const char*>(text.PointerValue)), 16u);
    EXPECT_EQ(std::string(static_cast<const char*>(text.PointerValue)), "-300000000549775");

    // Bad indices: set fails and stores nothing, get answers 0, display answers null.
    EXPECT_EQ(host.setParameter(inst, 23, 1.0f), ffgl::kFail);
    EXPECT_EQ(host.getParameter(inst, 23), 0.0f);
    // The largest unsigned index, which would read as -1 if it were treated as a signed number.
    EXPECT_EQ(host.getParameter(inst, 0xFFFFFFFFu), 0.0f);
    EXPECT_EQ(call(ffgl::GetParameterDisplay, 23, inst).PointerValue, nullptr);
    EXPECT_EQ(host.deinstantiate(inst), ffgl::kSuccess);
}

TEST_F(PluginEntryGLTest, DisplayNameIsCutToTheHostBuffer) {
    FFInstanceID inst = host.instantiate(64, 36);
    ASSERT_NE(inst, nullptr);
    char buffer[8];
    // The filler shows which bytes the plugin wrote and which it left alone.
    std::memset(buffer, '#', sizeof buffer);
    // Parameter 22 displays as Render Scale. With a limit of 6 in a buffer of 8, only Render fits
    // and the last two bytes must keep their filler.
    GetStringStruct req{22, {buffer, 6}};
    EXPECT_EQ(callPtr(ffgl::GetParameterDisplayName, &req, inst).UIntValue, ffgl::kSuccess);
    // Compared by explicit length because the cut name has no terminator.
    EXPECT_EQ(std::string(buffer, 8), "Render##");
    // Groups are empty: nothing is written.
    std::memset(buffer, '#', sizeof buffer);
    // The limit now covers the whole buffer, so it cannot be the reason that nothing is written.
    req.stringBuffer.maxToWrite = 8;
    EXPECT_EQ(callPtr(ffgl::GetParameterGroup, &req, inst).UIntValue, ffgl::kSuccess);
    EXPECT_EQ(std::string(buffer, 8), "########");
    EXPECT_EQ(host.deinstantiate(inst), ffgl::kSuccess);
}

// Sends codes as bare numbers to reach each failure path: no instance, unknown code, null record,
// bad index. Failure is the failure code for most calls and a null pointer for those that answer
// with a pointer.
TEST_F(PluginEntryGLTest, NullAndBadInputFail) {
    // Per-instance codes without an instance. The display text answers a pointer, so it fails
    // as a null pointer (the failure pattern would be read as an address).
    const FFUInt32 perInstance[] = {8, 9, 16, 17, 19, 20, 21, 22, 23, 37, 38, 39, 40, 46, 51};
    // A valid address to pass along, so that the calls below fail for lack of an instance and not
    // because of a null record.
    double time = 1.0;
    for (FFUInt32 code : perInstance)
        EXPECT_EQ(callPtr(code, &time).UIntValue, ffgl::kFail) << "code " << code;
    // Without an instance a valid index (0) and an invalid one (23) give the same null answer.
    EXPECT_EQ(call(ffgl::GetParameterDisplay, 0).PointerValue, nullptr);
    EXPECT_EQ(call(ffgl::GetParameterDisplay, 23).PointerValue, nullptr);

    // Unknown codes.
    for (FFUInt32 code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 52u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(call(code, 0).UIntValue, ffgl::kFail) << "code " << code;

    // Null records on plugin-level codes and on a live instance.
    FFInstanceID inst = host.instantiate(64, 36);
    ASSERT_NE(inst, nullptr);
    // Taken after the instance is made, so that only the failing calls below lie between the two
    // snapshots. They must leave the GL state as they found it.
    const headless::GlStateSnapshot before = headless::GlStateSnapshot::capture();
    for (FFUInt32 code : {8u, 17u, 20u, 23u, 37u, 38u, 39u, 46u, 50u, 51u})
        EXPECT_EQ(callPtr(code, nullptr, inst).UIntValue, ffgl::kFail) << "code " << code;
    for (FFUInt32 code : {36u, 41u})
        EXPECT_EQ(callPtr(code, nullptr).UIntValue, ffgl::kFail) << "code " << code;
    // This code answers with a pointer, so its failure is null and not the failure code.
    EXPECT_EQ(callPtr(35, nullptr).PointerValue, nullptr);
    EXPECT_EQ(callPtr(ffgl::InstantiateGL, nullptr).UIntValue, ffgl::kFail);
    EXPECT_EQ(callPtr(ffgl::GetThumbnail, nullptr).UIntValue, ffgl::kFail);
    EXPECT_EQ(before, headless::GlStateSnapshot::capture());

    // Bad parameter indices on plugin-level queries.
    EXPECT_EQ(call(ffgl::GetParameterName, 23).PointerValue, nullptr);
    for (FFUInt32 code : {6u, 15u, 31u})
        EXPECT_EQ(call(code, 23).UIntValue, ffgl::kFail) << "code " << code;
    // Filled with -5 beforehand, so a failing call that still wrote to the record would show in
    // range.min.
    GetRangeStruct range{23, {-5.0f, -5.0f}};
    EXPECT_EQ(callPtr(ffgl::GetRange, &range).UIntValue, ffgl::kFail);
    EXPECT_EQ(range.range.min, -5.0f);
    // Palette has elements 0 to 3, so 4 is one past the end.
    GetParamElementStruct element{0, 4};
    EXPECT_EQ(callPtr(ffgl::GetElementName, &element).PointerValue, nullptr);
    // Element 9 is also outside Palette's four. The value itself is well formed, a float carried
    // as its bits, so only the element index is at fault.
    SetParamElementValueStruct setElement{0, 9, {ffgl::floatToBits(1.0f)}};
    EXPECT_EQ(callPtr(ffgl::SetElementValue, &setElement, inst).UIntValue, ffgl::kFail);

    // Parameter events: a null buffer asks for the count, which is always 0.
    ParamEventsStruct events{77, nullptr};
    // The count starts at 77, so reading 0 afterwards proves that the plugin wrote it.
    EXPECT_EQ(callPtr(ffgl::GetParameterEvents, &events, inst).UIntValue, ffgl::kSuccess);
    EXPECT_EQ(events.numEvents, 0u);

    // Input status.
    EXPECT_EQ(call(ffgl::GetInputStatus, 0, inst).UIntValue, 1u);
    EXPECT_EQ(call(ffgl::GetInputStatus, 1, inst).UIntValue, ffgl::kFail);
    EXPECT_EQ(host.deinstantiate(inst), ffgl::kSuccess);
}

// Asks for the same facts as the parameter list test, but one query at a time and without creating
// an instance.
TEST_F(PluginEntryGLTest, RangesAndOptionsThroughQueries) {
    const auto range = host.parameterRange(1);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->min, 2.0f);
    EXPECT_EQ(range->max, 6.0f);
    // Render_Scale has four options, yet its range is still reported as 0 to 1.
    const auto scale = host.parameterRange(22);
    ASSERT_TRUE(scale.has_value());
    EXPECT_EQ(scale->min, 0.0f);
    EXPECT_EQ(scale->max, 1.0f);
    // The default travels as the bits of a float in an integer field: 5.0 arrives as 0x40A00000
    // and must be converted back before comparing.
    EXPECT_EQ(ffgl::floatFromBits(call(ffgl::GetParameterDefault, 1).UIntValue), 5.0f);
    EXPECT_EQ(host.elementName(22, 2).value_or("<null>"), "75%");
    EXPECT_EQ(call(ffgl::GetNumFileExtensions, 0).UIntValue, 0u);
    EXPECT_EQ(call(ffgl::GetShortName, 0).PointerValue, nullptr);
}

// A global, because the callback is a plain function pointer and has no argument through which a
// test could pass its own counter.
int gLogCalls = 0;
void countingLog(char*) { ++gLogCalls; }

// The plugin accepts the callback, and creating and destroying an instance must not trigger it.
TEST_F(PluginEntryGLTest, LogCallbackIsStoredAndNeverCalled) {
    // Set before the instance is made, so that creation is covered as well as destruction.
    ASSERT_TRUE(plugin().setLogCallback(&countingLog));
    FFInstanceID inst = host.instantiate(32, 32);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(host.deinstantiate(inst), ffgl::kSuccess);
    EXPECT_EQ(gLogCalls, 0);
    // Takes the callback out again, so that later tests do not run with this counter installed. A
    // null callback must be accepted too.
    ASSERT_TRUE(plugin().setLogCallback(nullptr));
}

// A failed creation must not prevent later ones, and two instances must be able to live at once
// under different handles.
TEST_F(PluginEntryGLTest, NullViewportFailsAndInstancesComeAndGo) {
    EXPECT_EQ(callPtr(ffgl::InstantiateGL, nullptr).UIntValue, ffgl::kFail);
    FFInstanceID a = host.instantiate(32, 32);
    FFInstanceID b = host.instantiate(48, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Resize, connect and disconnect go to the first instance while the second is alive; then both
    // are removed in the order they were made.
    EXPECT_EQ(host.resize(a, 40, 30), ffgl::kSuccess);
    EXPECT_EQ(host.connect(a), ffgl::kSuccess);
    EXPECT_EQ(host.disconnect(a), ffgl::kSuccess);
    EXPECT_EQ(host.deinstantiate(a), ffgl::kSuccess);
    EXPECT_EQ(host.deinstantiate(b), ffgl::kSuccess);
    EXPECT_NO_GL_ERROR();
}

// A host may hand the plugin a layer of any shape: frames far taller than wide (whose analysis
// fields would be taller than a GL texture may be) are drawn like any other, every pixel of
// them, through resizes in both directions.
TEST_F(PluginEntryGLTest, FramesFarTallerThanWideAreDrawn) {
    struct Size {
        FFUInt32 width, height;
    };
    // The first size is also the one the instance is created with. Heights run 128, 129, 4096,
    // 1001, 3, so the one instance has to grow and then shrink, and the last entry turns the shape
    // to far wider than tall.
    const Size sizes[] = {{3, 128}, {1, 129}, {16, 4096}, {3, 1001}, {1001, 3}};
    FFInstanceID inst = host.instantiate(sizes[0].width, sizes[0].height);
    ASSERT_NE(inst, nullptr);
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_EQ(host.resize(inst, size.width, size.height), ffgl::kSuccess);
        // Mid grey in all four channels, unlike the magenta used for clearing. The width is
        // widened to size_t first, so the product is not computed in 32 bits.
        const std::vector<std::uint8_t> grey(std::size_t(size.width) * size.height * 4, 128);
        std::string error;
        headless::InputTexture input;
        ASSERT_TRUE(input.create(grey.data(), size.width, size.height, 0, 0, &error)) << error;
        headless::OutputTarget output;
        ASSERT_TRUE(output.create(size.width, size.height, headless::TargetFormat::Rgba8, &error))
            << error;
        // Draws two frames, so that a frame which follows another at the same size is covered too.
        // The target is cleared before each, so the pixels read afterwards show the second frame
        // alone.
        for (int frame = 0; frame < 2; ++frame) {
            // Magenta marks pixels that the plugin has not drawn.
            output.clear(1.0f, 0.0f, 1.0f, 1.0f);
            processCheckedFrame(host, inst, input, output);
        }
        const std::vector<std::uint8_t> pixels = output.readRgba8();
        // Counts pixels whose red, green and blue still equal the clear colour (255, 0, 255);
        // alpha is ignored. Each comparison adds 0 or 1.
        std::size_t untouched = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            untouched += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255;
        // A single leftover pixel fails the size, and the trace above names which size it was.
        EXPECT_EQ(untouched, 0u) << "pixels the frame left as they were";
    }
    EXPECT_EQ(host.deinstantiate(inst), ffgl::kSuccess);
}

} // namespace
} // namespace fx::test
