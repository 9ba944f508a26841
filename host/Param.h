// Parameters of an instance: range parameters (value in their own units) and option
// parameters (value = chosen option index). The name is also the shader uniform's name.
#pragma once

#include "host/FfglAbi.h"

#include <memory>
#include <string>
#include <vector>

namespace fx {

class Param {
public:
    Param(std::string name, FFUInt32 type) : name_(std::move(name)), type_(type) {}
    virtual ~Param() = default;

    const std::string& name() const { return name_; }
    FFUInt32 type() const { return type_; }
    float value() const { return value_; }
    /// Stores a host value the way this kind of parameter keeps it.
    virtual void setValue(float v) { value_ = v; }

protected:
    float value_ = 0.0f;

private:
    std::string name_;
    FFUInt32 type_;
};

/// A number in [min, max]; values outside the range are stored unchanged.
class ParamRange : public Param {
public:
    ParamRange(std::string name, float value, float min, float max)
        : Param(std::move(name), ffgl::kParamRange), min_(min), max_(max) {
        value_ = value;
    }
    float min() const { return min_; }
    float max() const { return max_; }

private:
    float min_;
    float max_;
};

/// One of a list of labelled options; the value is the option index.
class ParamOption : public Param {
public:
    struct Option {
        std::string label;
        float value; ///< plays no part in what the host or shader sees
    };

    ParamOption(std::string name, std::vector<Option> options, float index)
        : Param(std::move(name), ffgl::kParamOption), options_(std::move(options)) {
        setValue(index);
    }

    /// Keeps the value itself when it truncates to a valid index (not rounded), else stores 0.
    void setValue(float v) override;

    const std::vector<Option>& options() const { return options_; }
    const std::string& currentLabel() const { return currentLabel_; }

private:
    std::vector<Option> options_;
    std::string currentLabel_;
};

using ParamPtr = std::shared_ptr<Param>;

} // namespace fx
