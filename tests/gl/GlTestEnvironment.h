// The one GL context shared by every case of the GL test binary, and helpers for GL tests.
// GlTestMain.cpp creates the context before the first case and makes it current; if it cannot,
// every case fails with the reason before its body runs.
#pragma once

#include "gl/Gl.h"
#include "tools/headless/EglContext.h"
#include "tools/headless/GlErrors.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/headless/PluginLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace fx::test {

/// The binary's context. A test that makes another context current makes this one current again.
headless::EglContext& glContext();

/// Path of the built plugin library.
const char* pluginPath();

/// The built plugin, loaded once for the whole binary (a failed load fails the calling test).
headless::PluginLibrary& plugin();

/// Root of the source tree, for test data.
const char* sourceDir();

using headless::drainGlErrors;

/// The active uniforms of a linked program by name, with their GL types.
std::map<std::string, GLenum> activeUniforms(GLuint program);

} // namespace fx::test

/// Fails the current test (and goes on) when any GL error is pending; clears them all.
#define EXPECT_NO_GL_ERROR() EXPECT_EQ(::fx::test::drainGlErrors(), "") << "pending GL errors"

/// As EXPECT_NO_GL_ERROR, but stops the test.
#define ASSERT_NO_GL_ERROR() ASSERT_EQ(::fx::test::drainGlErrors(), "") << "pending GL errors"

/// Fails the current test when the host-visible GL state differs from `before`, naming each field.
#define EXPECT_GL_STATE_UNCHANGED(before)                                                          \
    do {                                                                                           \
        const ::fx::headless::GlStateSnapshot fxStateAfter_ =                                      \
            ::fx::headless::GlStateSnapshot::capture();                                            \
        EXPECT_TRUE((before) == fxStateAfter_) << (before).describeDifference(fxStateAfter_);      \
    } while (false)
