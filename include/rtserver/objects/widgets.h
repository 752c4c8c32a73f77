#pragma once
// Widgets: static text, a push button and a single-line edit. They are not containers.
//
//     auto name = rt::make<rt::REdit>()->Create("name", "Arvid", 30);
//     form->Add(name, "Name");
//     rt::Value typed = name->Get();  // waits for the terminal

#include <memory>
#include <source_location>

#include "rtserver/objects/robject.h"

namespace rt {

class RLabel : public RObject {
public:
    static constexpr std::string_view kClassName = "RLabel";

    // Posts "$RtcLabel", TID, text.
    std::shared_ptr<RLabel> Create(const Value& text = {},
                                   std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }

protected:
    RLabel() = default;
};

class RButton : public RObject {
public:
    static constexpr std::string_view kClassName = "RButton";

    // Posts "$RtcButton", TID, caption.
    std::shared_ptr<RButton> Create(const Value& caption = {},
                                    std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }

protected:
    RButton() = default;
};

class REdit : public RObject {
public:
    static constexpr std::string_view kClassName = "REdit";

    // Posts "$RtcEdit", TID, name, text, number (the number passes through to the terminal).
    std::shared_ptr<REdit> Create(const Value& name = {}, const Value& text = {},
                                  const Value& number = {},
                                  std::source_location where = std::source_location::current());

    // The edit's value as the terminal reports it. Awaited: events that arrive meanwhile are
    // dispatched before it returns.
    Value Get(std::source_location where = std::source_location::current());
    // Gives the edit a new value and returns the edit once the terminal has answered.
    std::shared_ptr<REdit> Set(const Value& value,
                               std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }

protected:
    REdit() = default;
};

}  // namespace rt
