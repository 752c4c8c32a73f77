/*
 * Creates the frame, its MDI client, MDI children and dialogs, and sends the commands particular
 * to them. The frame and the client act as factories: their Dialog methods make a new window and
 * pass themselves as its parent. SetMenu is posted, whereas MessageBox and Execute use the sending
 * call, whose reply ends the wait. Frame and client also refer to each other, and
 * release_references clears both directions.
 */
#include "rtserver/objects/window_classes.h"

#include "rtserver/runtime/call_trace.h"
#include "rtserver/session/session_loop.h"
#include "rtserver/wire.h"

namespace rt {

std::shared_ptr<RFrameWindow> RFrameWindow::Create(const Value& title, const Value& reserved1,
                                                   const Value& reserved2, const Value& reserved3,
                                                   const Value& reserved4,
                                                   std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RFrameWindow:Create", where, title, reserved1, reserved2, reserved3,
                       reserved4);
    create_remote(commands::kCreateFrameWindow, title, reserved1, reserved2, reserved3, reserved4);
    return self<RFrameWindow>();
}

std::shared_ptr<RMDIClientWindow> RFrameWindow::CreateMDIClient(std::source_location where)
{
    RT_ROUTINE_AT("RFrameWindow:CreateMDIClient", where);
    // oMDIClient is assigned after Create has returned, and a second call replaces it. The client
    // is not added to the frame's children here; setup_frame does that with Add.
    oMDIClient = make<RMDIClientWindow>()->Create(self<RFrameWindow>());
    return oMDIClient;
}

std::shared_ptr<RDialog> RFrameWindow::Dialog(const Value& title, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RFrameWindow:Dialog", where, title);
    // The frame is named as parent in the create command, but the dialog is not recorded in
    // aChild.
    return make<RDialog>()->Create(self<RFrameWindow>(), title);
}

Value RFrameWindow::MessageBox(const Value& text, const Value& caption, const Value& style,
                               std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RFrameWindow:MessageBox", where, text, caption, style);
    // The reply is the user's choice, which FRAME_PROC compares with kIdYes.
    return RTSSENDCOMMAND(commands::kMessageBox, self(), text, caption, style);
}

void RFrameWindow::SetMenu(const Value& menu, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RFrameWindow:SetMenu", where, menu);
    RPOSTCOMMAND(commands::kSetMenu, self(), menu);
}

void RFrameWindow::release_references()
{
    RLayout::release_references();
    // Undoes the link made by CreateMDIClient; the base call before it has already cleared the
    // callback and the child list.
    oMDIClient.reset();
}

std::shared_ptr<RMDIClientWindow> RMDIClientWindow::Create(
    const std::shared_ptr<RFrameWindow>& frame, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RMDIClientWindow:Create", where, frame);
    // The client's way back to its frame, the counterpart of the frame's oMDIClient.
    oFrame = frame;
    create_remote(commands::kCreateMDIClientWindow, frame);
    return self<RMDIClientWindow>();
}

void RMDIClientWindow::release_references()
{
    RLayout::release_references();
    oFrame.reset();
}

std::shared_ptr<RMDIChildWindow> RMDIClientWindow::Dialog(const Value& title,
                                                          std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RMDIClientWindow:Dialog", where, title);
    return make<RMDIChildWindow>()->Create(self<RMDIClientWindow>(), title);
}

std::shared_ptr<RMDIChildWindow> RMDIChildWindow::Create(
    const std::shared_ptr<RMDIClientWindow>& client, const Value& title,
    std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RMDIChildWindow:Create", where, client, title);
    create_remote(commands::kCreateMDIChildWindow, client, title);
    return self<RMDIChildWindow>();
}

// The parent is taken as a layout, so a dialog is not tied to a frame; RFrameWindow::Dialog passes
// the frame.
std::shared_ptr<RDialog> RDialog::Create(const std::shared_ptr<RLayout>& parent,
                                         const Value& title, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RDialog:Create", where, parent, title);
    create_remote(commands::kCreateDialog, parent, title);
    return self<RDialog>();
}

std::shared_ptr<RDialog> RDialog::Execute(std::source_location where)
{
    RT_ROUTINE_AT("RDialog:Execute", where);
    // The reply is dropped, so the caller does not learn from the result how the dialog ended. The
    // dialog is not destroyed here either: TESTWIDGETS calls Destroy afterwards.
    RTSSENDCOMMAND(commands::kExecute, self());
    return self<RDialog>();
}

}  // namespace rt
