/*
 * Finds a message box by its caption, reads its owner and text and presses OK through Win32 calls,
 * pumping the calling thread's queue so its own windows keep responding.
 */
#if defined(_WIN32)

#include "ui_probe.h"

#include <windows.h>

namespace plat::testing {

void* CreateOwnerWindowForTest() {
    HWND window = CreateWindowExA(0, "STATIC", "About box owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    PumpMessages();
    return window;
}

void DestroyWindowForTest(void* window) {
    if (window != nullptr) DestroyWindow(static_cast<HWND>(window));
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void* WaitForWindow(const char* caption, int timeoutMs) {
    // Counts only the sleeps: a timeout of 50 looks three times, at 0, 20 and 40; zero never
    // looks.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        HWND box = FindWindowA("#32770", caption);  // the dialog class of message boxes
        if (box != nullptr && IsWindowVisible(box)) return box;
        PumpMessages();
        Sleep(20);
    }
    return nullptr;
}

void* WindowOwner(void* window) { return GetWindow(static_cast<HWND>(window), GW_OWNER); }

// The message text is the dialog's static control with id 0xFFFF.
std::string MessageBoxText(void* box) {
    // Zeroed, so a failed read gives an empty string; longer text is cut to 1023 bytes.
    char text[1024] = {};
    GetDlgItemTextA(static_cast<HWND>(box), 0xFFFF, text, sizeof text);
    return text;
}

// Posted, not sent: this returns before the box has handled the click.
void PressOk(void* box) { PostMessageA(static_cast<HWND>(box), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

}  // namespace plat::testing

#endif
