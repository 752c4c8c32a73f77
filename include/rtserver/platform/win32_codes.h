#pragma once
/// @file
/// The Windows numbers that the portable code speaks: message-box styles and answers, file
/// modes and attributes, window messages and styles, and system error codes. They are plain
/// numbers, so that the portable code and the POSIX build use them without <windows.h>; the
/// Windows build hands them to the system unchanged. Applications take the message-box
/// numbers from rtserver/wire.h.

#include <cstdint>

/// Windows numbers by their Windows names, without <windows.h>.
namespace win32 {

// --- message boxes (MessageBox) -------------------------------------------------------

// Button sets: the low four bits of the style.
inline constexpr unsigned kMbOk = 0;                 ///< MB_OK: an OK button
inline constexpr unsigned kMbOkCancel = 1;           ///< MB_OKCANCEL
inline constexpr unsigned kMbAbortRetryIgnore = 2;   ///< MB_ABORTRETRYIGNORE
inline constexpr unsigned kMbYesNoCancel = 3;        ///< MB_YESNOCANCEL
inline constexpr unsigned kMbYesNo = 4;              ///< MB_YESNO
inline constexpr unsigned kMbRetryCancel = 5;        ///< MB_RETRYCANCEL
inline constexpr unsigned kMbCancelTryContinue = 6;  ///< MB_CANCELTRYCONTINUE
inline constexpr unsigned kMbButtonSetMask = 0xF;    ///< MB_TYPEMASK
// Icons.
inline constexpr unsigned kMbIconError = 16;        ///< MB_ICONERROR (a stop sign)
inline constexpr unsigned kMbIconQuestion = 32;     ///< MB_ICONQUESTION
inline constexpr unsigned kMbIconExclamation = 48;  ///< MB_ICONEXCLAMATION (a warning)
inline constexpr unsigned kMbIconWarning = 48;      ///< MB_ICONWARNING, the same icon
inline constexpr unsigned kMbIconInformation = 64;  ///< MB_ICONINFORMATION
/// Yes and No buttons with the question icon (36).
inline constexpr unsigned kMbYesNoQuestion = kMbYesNo | kMbIconQuestion;
// The default button: 0 the first, 0x100 the second, 0x200 the third, 0x300 the fourth.
inline constexpr unsigned kMbDefButton1 = 0x000;         ///< MB_DEFBUTTON1
inline constexpr unsigned kMbDefButton2 = 0x100;         ///< MB_DEFBUTTON2
inline constexpr unsigned kMbDefButton3 = 0x200;         ///< MB_DEFBUTTON3
inline constexpr unsigned kMbDefButton4 = 0x300;         ///< MB_DEFBUTTON4
inline constexpr unsigned kMbDefaultButtonShift = 8;     ///< the default button's index from bit 8
inline constexpr unsigned kMbDefaultButtonMask = 0xF00;  ///< MB_DEFMASK

// The answers: the id of the button that closed the box.
inline constexpr int kIdOk = 1;         ///< IDOK
inline constexpr int kIdCancel = 2;     ///< IDCANCEL
inline constexpr int kIdAbort = 3;      ///< IDABORT
inline constexpr int kIdRetry = 4;      ///< IDRETRY
inline constexpr int kIdIgnore = 5;     ///< IDIGNORE
inline constexpr int kIdYes = 6;        ///< IDYES
inline constexpr int kIdNo = 7;         ///< IDNO
inline constexpr int kIdTryAgain = 10;  ///< IDTRYAGAIN
inline constexpr int kIdContinue = 11;  ///< IDCONTINUE

// --- files (CreateFile, GetFileAttributes) --------------------------------------------

// Creation dispositions.
inline constexpr std::uint32_t kCreateNew = 1;         ///< CREATE_NEW: fails if it exists
inline constexpr std::uint32_t kCreateAlways = 2;      ///< CREATE_ALWAYS: new or emptied
inline constexpr std::uint32_t kOpenExisting = 3;      ///< OPEN_EXISTING: fails if missing
inline constexpr std::uint32_t kOpenAlways = 4;        ///< OPEN_ALWAYS: created if missing
inline constexpr std::uint32_t kTruncateExisting = 5;  ///< TRUNCATE_EXISTING: emptied, must exist

// Access rights.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;   ///< GENERIC_READ
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;  ///< GENERIC_WRITE

// Sharing modes: what other handles to the file may do meanwhile.
inline constexpr std::uint32_t kShareRead = 1;   ///< FILE_SHARE_READ
inline constexpr std::uint32_t kShareWrite = 2;  ///< FILE_SHARE_WRITE

// File attributes.
inline constexpr std::uint32_t kAttrReadOnly = 1;     ///< FILE_ATTRIBUTE_READONLY
inline constexpr std::uint32_t kAttrHidden = 2;       ///< FILE_ATTRIBUTE_HIDDEN
inline constexpr std::uint32_t kAttrSystem = 4;       ///< FILE_ATTRIBUTE_SYSTEM
inline constexpr std::uint32_t kAttrDirectory = 16;   ///< FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t kAttrArchive = 32;     ///< FILE_ATTRIBUTE_ARCHIVE
inline constexpr std::uint32_t kAttrDevice = 64;      ///< FILE_ATTRIBUTE_DEVICE
inline constexpr std::uint32_t kAttrNormal = 128;     ///< FILE_ATTRIBUTE_NORMAL: none of the others

// --- windows (RegisterClass, CreateWindowEx, window messages) -------------------------

// Messages.
inline constexpr std::uint32_t kWmCreate = 0x0001;   ///< WM_CREATE
inline constexpr std::uint32_t kWmSize = 0x0005;     ///< WM_SIZE
inline constexpr std::uint32_t kWmSetFont = 0x0030;  ///< WM_SETFONT
inline constexpr std::uint32_t kWmCommand = 0x0111;  ///< WM_COMMAND (273)
// WM_SIZE's wParam for a window resized to neither minimised nor maximised.
inline constexpr std::uintptr_t kSizeRestored = 0;   ///< SIZE_RESTORED
// ShowWindow.
inline constexpr int kSwShowNormal = 1;  ///< SW_SHOWNORMAL

// Window styles; the low 16 bits belong to the window's class.
inline constexpr std::uint32_t kWsPopup = 0x80000000u;     ///< WS_POPUP
inline constexpr std::uint32_t kWsChild = 0x40000000u;     ///< WS_CHILD
inline constexpr std::uint32_t kWsVisible = 0x10000000u;   ///< WS_VISIBLE
inline constexpr std::uint32_t kWsCaption = 0x00C00000u;   ///< WS_CAPTION
inline constexpr std::uint32_t kWsVScroll = 0x00200000u;   ///< WS_VSCROLL
inline constexpr std::uint32_t kWsHScroll = 0x00100000u;   ///< WS_HSCROLL
inline constexpr std::uint32_t kWsThickFrame = 0x00040000u;  ///< WS_THICKFRAME
inline constexpr std::uint32_t kWsTabStop = 0x00010000u;   ///< WS_TABSTOP
inline constexpr std::uint32_t kWsExClientEdge = 0x200;    ///< WS_EX_CLIENTEDGE
// Edit and button control styles.
inline constexpr std::uint32_t kEsMultiline = 0x0004;    ///< ES_MULTILINE
inline constexpr std::uint32_t kEsAutoVScroll = 0x0040;  ///< ES_AUTOVSCROLL
inline constexpr std::uint32_t kEsAutoHScroll = 0x0080;  ///< ES_AUTOHSCROLL
inline constexpr std::uint32_t kEsReadOnly = 0x0800;     ///< ES_READONLY
inline constexpr std::uint32_t kEsWantReturn = 0x1000;   ///< ES_WANTRETURN
inline constexpr std::uint32_t kBsPushButton = 0;        ///< BS_PUSHBUTTON
inline constexpr std::uint32_t kBsDefPushButton = 1;     ///< BS_DEFPUSHBUTTON

// Stock objects and resources of the system (no instance handle).
inline constexpr int kAnsiVarFont = 12;        ///< ANSI_VAR_FONT (GetStockObject)
inline constexpr int kIdiApplication = 32512;  ///< IDI_APPLICATION (LoadIcon)
inline constexpr int kIdcArrow = 32512;        ///< IDC_ARROW (LoadCursor)
inline constexpr int kColorMenu = 4;           ///< COLOR_MENU; a class background is colour + 1

// --- system error codes (GetLastError) ------------------------------------------------

inline constexpr int kErrorFileNotFound = 2;        ///< ERROR_FILE_NOT_FOUND
inline constexpr int kErrorPathNotFound = 3;        ///< ERROR_PATH_NOT_FOUND
inline constexpr int kErrorTooManyOpenFiles = 4;    ///< ERROR_TOO_MANY_OPEN_FILES
inline constexpr int kErrorAccessDenied = 5;        ///< ERROR_ACCESS_DENIED
inline constexpr int kErrorInvalidHandle = 6;       ///< ERROR_INVALID_HANDLE
inline constexpr int kErrorGenFailure = 31;         ///< ERROR_GEN_FAILURE: anything else
inline constexpr int kErrorSharingViolation = 32;   ///< ERROR_SHARING_VIOLATION
inline constexpr int kErrorLockViolation = 33;      ///< ERROR_LOCK_VIOLATION: a locked region
inline constexpr int kErrorFileExists = 80;         ///< ERROR_FILE_EXISTS
inline constexpr int kErrorInvalidParameter = 87;   ///< ERROR_INVALID_PARAMETER
inline constexpr int kErrorDiskFull = 112;          ///< ERROR_DISK_FULL
inline constexpr int kErrorFilenameTooLong = 206;   ///< ERROR_FILENAME_EXCED_RANGE

}  // namespace win32
