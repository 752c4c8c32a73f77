#pragma once
/// @file
/// Windows: the application's frame with its menu, the MDI client area inside it, MDI
/// children, and dialogs. All are containers: children (layouts, widgets, the MDI client)
/// are added with Add, the second argument being the expand flag.
///
///     auto frame = rt::make<rt::RFrameWindow>()->Create("My application");
///     frame->SetMenu(rt::menu_bar({{"File", {{"Exit", "exit"}}}}));
///     frame->Add(frame->CreateMDIClient(), true);
///     frame->Show(true);
///
///     auto dialog = frame->Dialog("Settings");
///     ... Add the dialog's children ...
///     dialog->Show(true);
///     dialog->Execute();  // returns when the user has ended the dialog
///     dialog->Destroy();

#include <memory>
#include <source_location>

#include "rtserver/objects/robject.h"
#include "rtserver/wire.h"  // message-box styles and answers (kMbIconInformation, kIdYes ...)

namespace rt {

class RMDIClientWindow;
class RMDIChildWindow;
class RDialog;

/// The application's top-level window, with its menu and, once made, its MDI client area.
class RFrameWindow : public RLayout {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RFrameWindow";

    /// The client made by the latest CreateMDIClient; null until then.
    std::shared_ptr<RMDIClientWindow> oMDIClient;

    /// Posts "$RtcFrameWindow", TID, title and four further values. The terminal shows the
    /// title and reads none of the further values (reserved1..reserved4): they are passed
    /// through as given, nil when left out.
    std::shared_ptr<RFrameWindow> Create(const Value& title = {}, const Value& reserved1 = {},
                                         const Value& reserved2 = {}, const Value& reserved3 = {},
                                         const Value& reserved4 = {},
                                         std::source_location where = std::source_location::current());
    /// Creates a new MDI client in this frame and keeps it in oMDIClient. It is not added:
    /// the caller adds it with Add.
    std::shared_ptr<RMDIClientWindow> CreateMDIClient(
        std::source_location where = std::source_location::current());
    /// Creates a new dialog owned by this frame; it is neither shown nor added.
    std::shared_ptr<RDialog> Dialog(const Value& title = {},
                                    std::source_location where = std::source_location::current());
    /// Shows a message box on the terminal and returns the id of the button pressed (kIdYes
    /// ...); `style` is a button set plus an icon plus a default button (kMbYesNoQuestion
    /// ...). Awaited: events that arrive meanwhile are dispatched before it returns.
    Value MessageBox(const Value& text, const Value& caption, const Value& style,
                     std::source_location where = std::source_location::current());
    /// Sets the frame's menu (see menu_bar in objects/menu.h). The description is sent as it
    /// is: objects inside it are not turned into TIDs.
    void SetMenu(const Value& menu, std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName
    /// Also lets go of oMDIClient.
    void release_references() override;

protected:
    RFrameWindow() = default;  ///< Objects are made with rt::make.
};

/// The MDI client area of a frame, in which MDI child windows open.
class RMDIClientWindow : public RLayout {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RMDIClientWindow";

    /// The frame given to Create.
    std::shared_ptr<RFrameWindow> oFrame;

    /// Keeps the frame in oFrame, then posts "$RtcMDIClientWindow", TID, the frame.
    std::shared_ptr<RMDIClientWindow> Create(
        const std::shared_ptr<RFrameWindow>& frame,
        std::source_location where = std::source_location::current());
    /// Creates a new MDI child in this client; it is neither shown nor added.
    std::shared_ptr<RMDIChildWindow> Dialog(
        const Value& title = {}, std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName
    /// Also lets go of oFrame.
    void release_references() override;

protected:
    RMDIClientWindow() = default;  ///< Objects are made with rt::make.
};

/// A window inside an MDI client area.
class RMDIChildWindow : public RLayout {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RMDIChildWindow";

    /// Posts "$RtcMDIChildWindow", TID, the client, title. The client is not kept.
    std::shared_ptr<RMDIChildWindow> Create(
        const std::shared_ptr<RMDIClientWindow>& client, const Value& title = {},
        std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    RMDIChildWindow() = default;  ///< Objects are made with rt::make.
};

/// A dialog window owned by a frame; shown with Show, or run modally with Execute.
class RDialog : public RLayout {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RDialog";

    /// Posts "$RtcDialog", TID, the parent window, title. The parent is not kept.
    std::shared_ptr<RDialog> Create(const std::shared_ptr<RLayout>& parent, const Value& title = {},
                                    std::source_location where = std::source_location::current());
    /// Runs the dialog modally on the terminal and returns this dialog once the user has
    /// ended it (the terminal's answer is dropped). Events that arrive meanwhile, the
    /// dialog's own and every other object's, are dispatched before it returns.
    std::shared_ptr<RDialog> Execute(std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName

protected:
    RDialog() = default;  ///< Objects are made with rt::make.
};

}  // namespace rt
