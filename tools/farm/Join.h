// The join: checks that every chunk finished, measures the seams between them and writes the
// outputs the render options name from the chunks' frames.
#pragma once

#include "tools/farm/Job.h"

#include <string>

namespace fx::farm {

/// Where two neighbouring chunks disagree on the frame they both render.
struct Seam {
    unsigned frame = 0;      ///< the input frame both render
    unsigned chunk = 0;      ///< the earlier chunk, counting from 1
    std::size_t pixels = 0;  ///< pixels with any channel differing
    unsigned difference = 0; ///< the largest difference of a channel, out of 255
};

/// Compares the overlap of every pair of neighbouring chunks; false with `error` set when a
/// frame cannot be read. Seams that match are left out.
[[nodiscard]] bool measureSeams(const Job& job, std::vector<Seam>* seams, std::string* error);

/// Whether output `path` is joined by copying the chunks' segments: a .mov, whose codecs
/// (ProRes 4444, HAP) code every frame on its own.
bool joinsSegments(const std::string& path);

/// After a chunk has rendered: encodes its frames (less the seam frame) into a segment for each
/// output joinsSegments() takes, on the chunk's node. False with `error` set on failure.
[[nodiscard]] bool encodeSegments(const Job& job, std::size_t chunk, std::string* error);

/// Joins the finished chunks into the outputs. `report` gets the lines to show the user; the
/// exit status is returned. Nothing the user had is replaced unless every output is complete.
int joinChunks(const Job& job, std::string* report);

} // namespace fx::farm
