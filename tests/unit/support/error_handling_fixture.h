#pragma once
// The fixture of the error-handling tests: a work directory for the logs, the error window
// replaced by a list of the reports it was shown, and the handler's and the program's
// state reset around each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtserver/runtime/program.h"
#include "rtserver/support/error_handler.h"
#include "support/error_window.h"
#include "support/work_directory.h"

namespace test {

// A log record's rule: 64 "=".
inline const std::string kRule(64, '=');

struct ErrorHandling : ::testing::Test {
    void SetUp() override
    {
        rt::support::reset_error_handling();
        rt::reset_program_state();
        m_previous_window = rt::support::set_error_window(
            [this](const std::string& report) { windows.push_back(report); });
    }
    void TearDown() override
    {
        rt::support::set_error_window(std::move(m_previous_window));
        rt::support::reset_error_handling();
        rt::reset_program_state();
    }

    test::WorkDirectory dir;
    std::vector<std::string> windows;

private:
    rt::support::ErrorWindow m_previous_window;
};

}  // namespace test
