#pragma once
/// @file
/// Widgets: static text, a push button and a single-line edit. They are not containers.
///
///     auto name = rt::make<rt::REdit>()->Create("name", "Arvid", 30);
///     form->Add(name, "Name");
///     rt::Value typed = name->Get();  // waits for the terminal

#include <memory>
#include <source_location>

#include "rtserver/objects/robject.h"

namespace rt {

/// A static text.
class RLabel : public RObject {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RLabel";

    /// Posts "$RtcLabel", TID, text.
    std::shared_ptr<RLabel> Create(const Value& text = {},
                                   std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    RLabel() = default;  ///< Objects are made with rt::make.
};

/// A push button; register kClickEvent to hear it pressed.
class RButton : public RObject {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RButton";

    /// Posts "$RtcButton", TID, caption.
    std::shared_ptr<RButton> Create(const Value& caption = {},
                                    std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    RButton() = default;  ///< Objects are made with rt::make.
};

/// A single-line edit, read with Get and written with Set.
class REdit : public RObject {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "REdit";

    /// Posts "$RtcEdit", TID, name, text, width_in_chars. The name identifies the edit on
    /// the terminal (a test terminal finds it by that name), text is its initial text, and
    /// the terminal makes it wide enough for width_in_chars average characters.
    std::shared_ptr<REdit> Create(const Value& name = {}, const Value& text = {},
                                  const Value& width_in_chars = {},
                                  std::source_location where = std::source_location::current());

    /// The edit's value as the terminal reports it. Awaited: events that arrive meanwhile are
    /// dispatched before it returns.
    Value Get(std::source_location where = std::source_location::current());
    /// Gives the edit a new value and returns the edit once the terminal has answered.
    std::shared_ptr<REdit> Set(const Value& value,
                               std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    REdit() = default;  ///< Objects are made with rt::make.
};

}  // namespace rt
