#ifndef TESTS_SETUP_TEXT_TEXT_FILES_H
#define TESTS_SETUP_TEXT_TEXT_FILES_H

// Scratch files for the settings tests: one private directory per fixture,
// removed with everything in it afterwards.

#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes bytes exactly as given (binary, NULs included).
    std::string put(const std::string& name, const std::string& bytes) const {
        std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    static std::string slurp(const std::string& p) { return qvtest::readFile(p); }

    qvtest::ScratchDir scratch_{"text_test"};
    std::string dir_;
};

#endif
