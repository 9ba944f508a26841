// The built frei0r filter loaded as a host loads it: its functions by name, through dlopen.
#pragma once

extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace fx::test {

struct Frei0rLibrary {
    /// Loads FX_FREI0R_PLUGIN and calls f0r_init; the test fails when either does not work.
    Frei0rLibrary();
    /// f0r_deinit, then unloads.
    ~Frei0rLibrary();
    Frei0rLibrary(const Frei0rLibrary&) = delete;
    Frei0rLibrary& operator=(const Frei0rLibrary&) = delete;

    void* handle = nullptr;
    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) pluginInfo = nullptr;
    decltype(&f0r_get_param_info) paramInfo = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) setParam = nullptr;
    decltype(&f0r_get_param_value) getParam = nullptr;
    decltype(&f0r_update) update = nullptr;

    /// Index of the parameter named `name`; -1 when none is.
    int find(const std::string& name) const;
    void setDouble(f0r_instance_t instance, const std::string& name, double value) const;
    void setText(f0r_instance_t instance, const std::string& name, const char* text) const;
    double getDouble(f0r_instance_t instance, const std::string& name) const;
    std::string getText(f0r_instance_t instance, const std::string& name) const;
};

/// Straight RGBA, rows top-down: a moving scene with a soft edge and transparent corners, so
/// colour, alpha and motion all show. Frame `n` moves the shapes along.
std::vector<std::uint32_t> movingPicture(unsigned width, unsigned height, unsigned n);

/// Share of the values (all four channels) that differ by more than `tolerance`.
double differingShare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                      int tolerance = 3);

} // namespace fx::test
