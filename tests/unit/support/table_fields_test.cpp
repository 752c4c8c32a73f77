#include <gtest/gtest.h>

#include <optional>

#include "rtserver/runtime/runtime_error.h"
#include "rtserver/support/table_fields.h"

using rt::Value;

namespace {

// Installs a handler that records the error and returns a fixed decision.
class TableFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler captures this, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        m_previous = rt::set_error_handler([this](rt::RuntimeError& e) -> Value {
            m_error = e;
            return m_decision;
        });
    }
    void TearDown() override { rt::set_error_handler(std::move(m_previous)); }

    rt::ErrorHandler m_previous;
    std::optional<rt::RuntimeError> m_error;
    Value m_decision = false;
};

TEST_F(TableFields, FgetRaisesNoTableAndYieldsNil)
{
    EXPECT_EQ(rt::FGET("NAME"), Value());
    ASSERT_TRUE(m_error);
    EXPECT_EQ(m_error->SubSystem, "ZELM");
    EXPECT_EQ(m_error->GenCode, rt::gen::NOTABLE);
    // Pins the number itself, which the named constant alone would not.
    EXPECT_EQ(m_error->GenCode, 35);
    EXPECT_EQ(m_error->Operation, "FGET");
    EXPECT_EQ(m_error->Description, "No table in use");
    ASSERT_TRUE(m_error->Args);
    EXPECT_EQ(Value(*m_error->Args), rt::array("NAME"));
}

TEST_F(TableFields, FputRaisesNoTableWithBothArguments)
{
    m_decision = 0;  // even a substitute leaves no value to store
    EXPECT_EQ(rt::FPUT("NAME", 5), Value());
    ASSERT_TRUE(m_error);
    EXPECT_EQ(m_error->GenCode, rt::gen::NOTABLE);
    EXPECT_EQ(m_error->Operation, "FPUT");
    EXPECT_EQ(m_error->Description, "No table in use");
    ASSERT_TRUE(m_error->Args);
    EXPECT_EQ(Value(*m_error->Args), rt::array("NAME", 5));
}

}  // namespace
