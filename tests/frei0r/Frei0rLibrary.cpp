/*
 * Opens the built filter with dlopen, resolves its frei0r entry points and runs its init, then
 * lets tests reach parameters by name instead of index. Each get or set looks the index up again
 * through the plugin's own parameter list. Destruction runs deinit and unloads, so instances must
 * be destructed before that. Two free functions supply a synthetic moving picture and measure how
 * far two pictures differ.
 */
#include "tests/frei0r/Frei0rLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>

namespace fx::test {

Frei0rLibrary::Frei0rLibrary() {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test; RTLD_LOCAL
    // keeps the plugin's symbols out of later lookups by other libraries.
    handle = dlopen(FX_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return;
    }
    auto load = [&](auto& function, const char* name) {
        // decltype gives a reference to the pointer member, so the reference is stripped to get
        // the type to cast to.
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (function == nullptr) ADD_FAILURE() << name << " is not exported";
    };
    load(init, "f0r_init");
    load(deinit, "f0r_deinit");
    load(pluginInfo, "f0r_get_plugin_info");
    load(paramInfo, "f0r_get_param_info");
    load(construct, "f0r_construct");
    load(destruct, "f0r_destruct");
    load(setParam, "f0r_set_param_value");
    load(getParam, "f0r_get_param_value");
    load(update, "f0r_update");
    if (init != nullptr) {
        EXPECT_EQ(init(), 1);
    }
}

Frei0rLibrary::~Frei0rLibrary() {
    // Must come before dlclose, which may unmap the code that deinit points to.
    if (deinit != nullptr) deinit();
    if (handle != nullptr) dlclose(handle);
}

int Frei0rLibrary::find(const std::string& name) const {
    f0r_plugin_info_t info{};
    pluginInfo(&info);
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param{};
        paramInfo(&param, i);
        if (param.name != nullptr && name == param.name) return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return -1;
}

void Frei0rLibrary::setDouble(f0r_instance_t instance, const std::string& name,
                              double value) const {
    setParam(instance, &value, find(name));
}

void Frei0rLibrary::setText(f0r_instance_t instance, const std::string& name,
                            const char* text) const {
    // frei0r takes a string parameter as a pointer to the char pointer, hence the local variable
    // and its address below.
    f0r_param_string value = const_cast<char*>(text);
    setParam(instance, &value, find(name));
}

double Frei0rLibrary::getDouble(f0r_instance_t instance, const std::string& name) const {
    // Stays -1, outside the 0 to 1 scale, if the plugin writes nothing.
    double value = -1.0;
    getParam(instance, &value, find(name));
    return value;
}

std::string Frei0rLibrary::getText(f0r_instance_t instance, const std::string& name) const {
    f0r_param_string value = nullptr;
    getParam(instance, &value, find(name));
    return value != nullptr ? value : "(null)";
}

std::vector<std::uint32_t> movingPicture(unsigned width, unsigned height, unsigned n) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    // The disc moves right by 5 % of the width per frame: at width 40 its centre goes from 12 to
    // 14.
    const double cx = width * (0.3 + 0.05 * n);
    const double cy = height * 0.5;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy) / (0.3 * height);
            // Full inside the radius, then a linear fall to 0 at 1.3 radii; at 1.15 it is 127.
            const unsigned inside =
                d < 1.0 ? 255u : (d < 1.3 ? unsigned(255 * (1.3 - d) / 0.3) : 0u);
            const unsigned r = (x * 255u) / (width > 1 ? width - 1 : 1);
            const unsigned g = (y * 255u) / (height > 1 ? height - 1 : 1);
            // At most 200 + 51 = 251, so blue never spills into the alpha bits.
            const unsigned b = ((x / 4 + y / 4) % 2) * 200u + inside / 5;
            const bool corner = (x < width / 8 || x >= width - width / 8) && y < height / 6;
            const unsigned a = corner ? 0u : std::max(96u, inside);
            pixels[std::size_t(y) * width + x] = r | (g << 8) | (b << 16) | (a << 24);
        }
    }
    return pixels;
}

double differingShare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                      int tolerance) {
    // Empty pictures count as wholly different, so a missing result cannot pass as a match.
    if (a.size() != b.size() || a.empty()) return 1.0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int x = int((a[i] >> shift) & 0xFF);
            const int y = int((b[i] >> shift) & 0xFF);
            // Counts channels, not pixels: one differing channel adds a quarter of a pixel.
            if (std::abs(x - y) > tolerance) ++differing;
        }
    return double(differing) / double(a.size() * 4);
}

} // namespace fx::test
