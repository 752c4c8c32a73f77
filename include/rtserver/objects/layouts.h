#pragma once
// Layout containers: a vertical and a horizontal box, and a form of labelled edits. The
// terminal arranges what is added to them; the server only states the tree.
//
//     auto row = rt::make<rt::RHLayout>()->Create(true);  // homogeneous
//     dialog->Add(row);
//     row->Add(rt::make<rt::RButton>()->Create("OK"));
//     row->Add(rt::make<rt::RButton>()->Create("Stretch me"), true);  // expand

#include <memory>
#include <source_location>

#include "rtserver/objects/robject.h"

namespace rt {

// A vertical box; Add's second argument is the expand flag.
class RVLayout : public RLayout {
public:
    static constexpr std::string_view kClassName = "RVLayout";

    // Posts "$RtcVLayout", TID, first, second. Both values pass through to the terminal.
    std::shared_ptr<RVLayout> Create(const Value& first = {}, const Value& second = {},
                                     std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }

protected:
    RVLayout() = default;
};

// A horizontal box; homogeneous gives every child the same width. Add's second argument is
// the expand flag.
class RHLayout : public RLayout {
public:
    static constexpr std::string_view kClassName = "RHLayout";

    // Posts "$RtcHLayout", TID, homogeneous, further. A left-out flag goes as nil, not false.
    std::shared_ptr<RHLayout> Create(const Value& homogeneous = {}, const Value& further = {},
                                     std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }

protected:
    RHLayout() = default;
};

// A form: each added edit is a row, Add's second argument its label text; a child added
// without a label (a row of buttons, say) spans the form.
class REditLayout : public RLayout {
public:
    static constexpr std::string_view kClassName = "REditLayout";

    // Posts "$RtcEditLayout", TID, first, second.
    std::shared_ptr<REditLayout> Create(const Value& first = {}, const Value& second = {},
                                        std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }

protected:
    REditLayout() = default;
};

}  // namespace rt
