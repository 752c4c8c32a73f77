// CVT2STR: the display text of every kind of value, plain and typed.

#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "rtserver/objects/robject.h"
#include "support/settings.h"
#include "rtserver/support/value_text.h"

namespace {

using rt::Value;
namespace support = rt::support;

// Offers three members by exact, case-sensitive name and null for the rest. The returned pointers
// point into the object, so they hold only while it lives. The expected texts show the names in
// upper case, so "nID" appears as NID.
class Thing : public rt::Object {
public:
    std::string_view class_name() const override { return "Thing"; }
    const Value* display_member(std::string_view name) const override
    {
        if (name == "ID")
            return &id;
        if (name == "nID")
            return &nid;
        if (name == "xValue")
            return &value;
        return nullptr;
    }
    Value id = "x";
    Value nid = 5;
    Value value;
};

// Overrides only the class name; the expected text is then the bare name in upper case, with no
// member list.
class TestWindow : public rt::RObject {
public:
    std::string_view class_name() const override { return "RFrameWindow"; }
};

// Dates in the format that the start-up hook fixes.
struct ValueText : ::testing::Test {
    void SetUp() override
    {
        // The settings belong to the whole process, so they are saved before the change; otherwise
        // the date format would leak into later tests.
        m_saved = support::process_settings();
        support::process_settings().date_format = "YYYY.MM.DD";
    }
    void TearDown() override { support::process_settings() = m_saved; }

private:
    support::ProcessSettings m_saved;
};

TEST_F(ValueText, ShowsEveryKindPlainAndTyped)
{
    auto thing = std::make_shared<Thing>();
    auto with_object_value = std::make_shared<Thing>();
    with_object_value->value = thing;  // an object member is left out
    // A nil member is still shown, as NID=NIL, unlike the object member above.
    with_object_value->nid = Value();
    const std::string text260(260, 't');
    // One character past the longest text shown whole. The letter changes after 100, so a cut at
    // another place would show in the result.
    const std::string text261 = std::string(100, 'h') + std::string(161, 't');
    struct Case {
        const char* name;
        Value value;
        std::string plain;
        std::string typed;
    };
    // Typed whole numbers are right-aligned in ten columns: 5 gets nine blanks and -12 gets seven,
    // while the eleven digits of 12345678901 run over the width uncut. 3.5 gets as many blanks as
    // 5, so only its whole part is aligned.
    const Case cases[] = {
        {"nil", Value(), "NIL", "[U]:NIL"},
        {"whole number", 5, "5", "[N]:         5"},
        {"negative number", -12, "-12", "[N]:       -12"},
        {"wide number", 12345678901.0, "12345678901", "[N]:12345678901"},
        {"fraction", 3.5, "3.5", "[N]:         3.5"},
        {"text", "ab", "\"ab\"", "[C2]:\"ab\""},
        {"empty text", "", "\"\"", "[C0]:\"\""},
        {"text of 260", text260, "\"" + text260 + "\"", "[C260]:\"" + text260 + "\""},
        {"text of 261", text261, "\"" + std::string(100, 'h') + "\"...",
         "[C261]:\"" + std::string(100, 'h') + "\"..."},
        {"true", true, ".T.", "[L]:.T."},
        {"false", false, ".F.", "[L]:.F."},
        {"date", rt::Date{2007, 3, 5}, "2007.03.05", "[D]:2007.03.05"},
        {"array", rt::array(1, 2, 3), "[A3]", "[A3]"},
        {"empty array", rt::Array{}, "[A0]", "[A0]"},
        {"object of the program", rt::make<TestWindow>(), "[O:RFRAMEWINDOW]", "[O:RFRAMEWINDOW]"},
        {"object with members", thing, "[O:THING,ID=\"x\",NID=5,XVALUE=NIL]",
         "[O:THING,ID=\"x\",NID=5,XVALUE=NIL]"},
        {"object member left out", with_object_value, "[O:THING,ID=\"x\",NID=NIL]",
         "[O:THING,ID=\"x\",NID=NIL]"},
        {"callback", Value::callback([](std::span<const Value>) { return Value(); }), "[B]", "[B]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(support::CVT2STR(c.value), c.plain);
        EXPECT_EQ(support::CVT2STR(c.value, true), c.typed);
        EXPECT_EQ(support::CVT2STR(c.value, 1), c.plain) << "only true asks for the kind";
    }
}

}  // namespace
