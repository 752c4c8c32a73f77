#pragma once
/// @file
/// Layout containers: a vertical and a horizontal box, and a form of labelled edits. The
/// terminal arranges what is added to them; the server only states the tree.
///
///     auto row = rt::make<rt::RHLayout>()->Create(true);  // homogeneous
///     dialog->Add(row);
///     row->Add(rt::make<rt::RButton>()->Create("OK"));
///     row->Add(rt::make<rt::RButton>()->Create("Stretch me"), true);  // expand

#include <memory>
#include <source_location>

#include "rtserver/objects/robject.h"

namespace rt {

/// A vertical box; Add's second argument is the expand flag.
class RVLayout : public RLayout {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RVLayout";

    /// Posts "$RtcVLayout", TID, reserved1, reserved2. The terminal reads neither value:
    /// both are passed through as given, nil when left out.
    std::shared_ptr<RVLayout> Create(const Value& reserved1 = {}, const Value& reserved2 = {},
                                     std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    RVLayout() = default;  ///< Objects are made with rt::make.
};

/// A horizontal box; homogeneous gives every child the same width. Add's second argument is
/// the expand flag.
class RHLayout : public RLayout {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RHLayout";

    /// Posts "$RtcHLayout", TID, homogeneous, reserved. A left-out flag goes as nil, not
    /// false; the terminal does not read the second value, which is passed through as given.
    std::shared_ptr<RHLayout> Create(const Value& homogeneous = {}, const Value& reserved = {},
                                     std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    RHLayout() = default;  ///< Objects are made with rt::make.
};

/// A form: each added edit is a row, Add's second argument its label text; a child added
/// without a label (a row of buttons, say) spans the form.
class REditLayout : public RLayout {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "REditLayout";

    /// Posts "$RtcEditLayout", TID, reserved1, reserved2. The terminal reads neither value:
    /// both are passed through as given, nil when left out.
    std::shared_ptr<REditLayout> Create(const Value& reserved1 = {}, const Value& reserved2 = {},
                                        std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    REditLayout() = default;  ///< Objects are made with rt::make.
};

}  // namespace rt
