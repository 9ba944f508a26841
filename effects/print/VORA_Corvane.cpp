// Parameter table and settings of the print effect.
#include "effects/print/VORA_Corvane.h"

#include "debris/DebrisMaterials.h"
#include "gl/EmbeddedShaders.h"

namespace fx {

// Sets the effect up entirely in its constructor: the parameters are registered first, then setup
// receives the shader text and the framework settings.
VORA_Corvane::VORA_Corvane() {
    addOptionParam("Palette", {"Wildfire", "Sunset", "Teal", "Sepia"}, 0.0f);
    // The default comes first, then the bounds: Levels starts at 5 within 2 to 6.
    addRangeParam("Levels", 5.0f, 2.0f, 6.0f);
    addRangeParam("Grain", 0.5f, 0.0f, 1.0f);
    addRangeParam("Halftone", 0.4f, 0.0f, 1.0f);
    addRangeParam("Misreg", 0.3f, 0.0f, 1.0f);
    addRangeParam("Ink", 0.6f, 0.0f, 1.0f);
    addRangeParam("Volume_3D", 0.0f, 0.0f, 1.0f);
    addRangeParam("Mix", 1.0f, 0.0f, 1.0f);
    setup(shaderText("effects/print/print.frag"), kStudio3DOn, kDebrisRowLeafPaper,
          kSubjectFullFrame);
}

VORA_Corvane::~VORA_Corvane() = default;

} // namespace fx
