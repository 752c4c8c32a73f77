#pragma once
/// @file
/// The remote-object classes that applications build their user interface from:
///
///     RObject                 nTID, bEvent, cID; RegisterEvent, Show, Destroy
///       RLayout               aChild; Add
///         RVLayout, RHLayout, REditLayout                         (layouts.h)
///         RFrameWindow, RMDIClientWindow, RMDIChildWindow, RDialog (window_classes.h)
///       RLabel, RButton, REdit                                     (widgets.h)
///
/// Make an object with rt::make<T>(), create it on the terminal with its Create (which
/// returns it), add it to its container, and set a callback with on_event for the events
/// it registers. The registry keeps every created object alive until the session ends.

#include "rtserver/objects/layouts.h"
#include "rtserver/objects/menu.h"
#include "rtserver/objects/robject.h"
#include "rtserver/objects/widgets.h"
#include "rtserver/objects/window_classes.h"
