#ifndef TESTS_SETUP_TEXT_TEXT_FILES_H
#define TESTS_SETUP_TEXT_TEXT_FILES_H

// Scratch files for the settings tests: one private directory per fixture,
// removed with everything in it afterwards.

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <filesystem>

class TextFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/text_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes bytes exactly as given (binary, NULs included).
    std::string put(const std::string& name, const std::string& bytes) const
    {
        std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    static std::string slurp(const std::string& p) { return qvtest::readFile(p); }

    std::string dir_;
};

#endif
