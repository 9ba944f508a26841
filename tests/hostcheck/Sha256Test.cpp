// The report's file digest against the standard's test vectors: empty input, one block, two
// blocks, a length that puts the padding in a block of its own, and a file read in chunks.
#include "tools/support/Sha256.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Sha256Test, MatchesTheStandardsVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(fx::support::sha256Hex(text.data(), text.size()), digest) << text;
}

TEST(Sha256Test, DigestsAFileLargerThanOneReadAndRefusesAMissingOne) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quarn-sha256-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << std::string(1000000, 'a');
    EXPECT_EQ(fx::support::sha256OfFile(path.string()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    std::filesystem::remove(path);
    EXPECT_FALSE(fx::support::sha256OfFile(path.string()).has_value());
}

} // namespace
