// The check child's result file, its host objects and the drawing helpers the checks share.
#include "tools/hostcheck/CheckSession.h"

#include "tools/headless/GlErrors.h"
#include "tools/headless/GlStateSnapshot.h"
#include "tools/hostcheck/Report.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace fx::hostcheck {

namespace {

constexpr float kColourAboveAlphaTolerance = 2.0f / 255.0f;

// A result line holds no line break.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

} // namespace

ResultFile::ResultFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

ResultFile::~ResultFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void ResultFile::line(const std::string& text) {
    if (file_ == nullptr) return;
    std::fputs((oneLine(text) + "\n").c_str(), file_);
    std::fflush(file_); // what is written survives a crash of the plugin that comes next
}

void ResultFile::doing(const std::string& step) { line("doing " + step); }

void ResultFile::info(const std::string& key, const std::string& value) {
    line("info " + key + " " + value);
}

void ResultFile::verdict(const Verdict& verdict) {
    line(std::string("result ") + statusWord(verdict.status));
    line("reason " + verdict.reason);
}

ResultRecord readResultFile(const std::string& path) {
    ResultRecord record;
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) {
        const std::size_t space = text.find(' ');
        const std::string word = text.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
        if (word == "doing") {
            record.lastStep = rest;
        } else if (word == "info") {
            const std::size_t gap = rest.find(' ');
            record.info.emplace_back(rest.substr(0, gap),
                                     gap == std::string::npos ? "" : rest.substr(gap + 1));
        } else if (word == "result") {
            record.hasVerdict = true;
            record.verdict.status = rest == "ok"     ? CheckStatus::Ok
                                    : rest == "skip" ? CheckStatus::Skip
                                                     : CheckStatus::Fail;
        } else if (word == "reason") {
            record.verdict.reason = rest;
        }
    }
    return record;
}

CheckSession::CheckSession(headless::PluginLibrary& plugin, ResultFile& result)
    : result_(&result), host_(plugin) {
    host_.setStateReport(nullptr); // the host-contract check compares the state itself
    if (const PluginInfoStruct* info = host_.pluginInfo()) isSource_ = info->PluginType == 1;
}

CheckSession::~CheckSession() = default;

const headless::OutputTarget* CheckSession::output(FrameSize size, bool floating,
                                                   std::string* error) {
    std::unique_ptr<headless::OutputTarget>& target = outputs_[{size, floating}];
    if (target) return target.get();
    auto made = std::make_unique<headless::OutputTarget>();
    if (!made->create(size.width, size.height,
                      floating ? headless::TargetFormat::Rgba32F : headless::TargetFormat::Rgba8,
                      error))
        return nullptr;
    target = std::move(made);
    return target.get();
}

const headless::InputTexture* CheckSession::input(FrameSize size, std::string* error) {
    std::unique_ptr<headless::InputTexture>& texture = inputs_[size];
    if (texture) return texture.get();
    auto made = std::make_unique<headless::InputTexture>();
    const std::vector<std::uint8_t> pixels = testPicture(size, size.width);
    if (!made->create(pixels.data(), size.width, size.height, 0, 0, error)) return nullptr;
    texture = std::move(made);
    return texture.get();
}

bool CheckSession::drawFrame(FFInstanceID instance, FrameSize size, bool floating,
                             std::string* error) {
    const headless::OutputTarget* target = output(size, floating, error);
    if (target == nullptr) return false;
    std::vector<FFGLTextureStruct> inputs;
    if (!isSource_) {
        const headless::InputTexture* picture = input(size, error);
        if (picture == nullptr) return false;
        inputs.push_back(picture->record());
    }
    if (host_.process(instance, inputs, *target) != ffgl::kSuccess) {
        *error = "a frame at " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                 " failed";
        return false;
    }
    return true;
}

void CheckSession::releaseObjects() {
    for (auto& [key, target] : outputs_)
        target->reset();
    for (auto& [key, texture] : inputs_)
        texture->reset();
    outputs_.clear();
    inputs_.clear();
}

std::vector<std::uint8_t> testPicture(FrameSize size, unsigned seed) {
    const unsigned w = size.width, h = size.height;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) - 0.5f;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) - 0.5f;
            // A soft disc over a ground of 60 % alpha; warm grey in the figure, cool grey around.
            const float inside = std::clamp((0.35f - std::sqrt(u * u + v * v)) * 12.0f, 0.0f, 1.0f);
            const float alpha = 0.6f + 0.4f * inside;
            const float shade =
                0.25f + 0.5f * static_cast<float>((x * 3 + y * 5 + seed) % 17) / 16.0f;
            const float colour[3] = {shade * (0.8f + 0.2f * inside), shade * 0.8f,
                                     shade * (0.9f - 0.2f * inside)};
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::lround(colour[c] * alpha * 255.0f));
            p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0f));
        }
    return px;
}

std::string findInvalidPixel(const std::vector<float>& pixels, FrameSize size) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const float r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
        const char* what = nullptr;
        if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a))
            what = "a non-finite value";
        else if (a < 0.0f || a > 1.0f)
            what = "alpha outside 0..1";
        else if (std::min({r, g, b}) < 0.0f)
            what = "a negative colour";
        else if (std::max({r, g, b}) > a + kColourAboveAlphaTolerance)
            what = "colour above alpha (not premultiplied)";
        if (what == nullptr) continue;
        const std::size_t pixel = i / 4;
        char text[200];
        std::snprintf(text, sizeof text, "%s at (%zu, %zu): (%g, %g, %g, %g)", what,
                      pixel % size.width, pixel / size.width, r, g, b, a);
        return text;
    }
    return {};
}

std::string watchedCall(CheckSession& session, const std::string& what,
                        const std::function<void()>& call) {
    session.result().doing(what);
    headless::drainGlErrors(); // the host's own, if any, are not the plugin's
    const headless::GlStateSnapshot before = headless::GlStateSnapshot::capture();
    call();
    if (const std::string errors = headless::drainGlErrors(); !errors.empty())
        return what + " left " + errors;
    const headless::GlStateSnapshot after = headless::GlStateSnapshot::capture();
    if (after == before) return {};
    std::string difference = before.describeDifference(after);
    while (!difference.empty() && difference.back() == '\n')
        difference.pop_back();
    std::replace(difference.begin(), difference.end(), '\n', ';');
    return what + " changed the host's state: " + difference;
}

} // namespace fx::hostcheck
