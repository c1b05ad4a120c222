/*
 * Runs the self-extractor's window on plain Win32 dialogs. RunSfxWindow prepares the common
 * controls and COM, then TSfxWindow shows a modal main dialog whose messages Proc routes to the
 * object's handlers. Unzip works on this same thread, so the window reacts during a run because
 * the meter pumps messages at each change of its value; a close can therefore arrive in mid-run.
 * The flags in run_ settle who ends the dialog: FormClose when idle, btnUnzipClick after an abort.
 * AskOverwrite and AskPassword show further modal dialogs and hand them their data through lParam.
 */
#include "sfxui/windows/sfx_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/events.h"
#include "platform/exceptions.h"
#include "platform/program_path.h"
#include "platform/registry_store.h"
#include "platform/windows/wide_text.h"
#include "sfxui/overwrite_choice.h"
#include "sfxui/unzip_run.h"
#include "sfxui/windows/sfx_window_ids.h"

namespace kelvane {

namespace {

constexpr const char* kSfxTitle = "Tovik Self-Extractor";
constexpr const char* kHomepage = "https://kelvane.example/";
constexpr const char* kSupportEmail = "support@kelvane.example";

// A password is asked for again and again until the user gives the right
// one; Cancel keeps the last one, so it is this limit that ends the asking.
constexpr uint8_t kWindowPasswordRetries = 255;

// Windows reports the length without the closing null but wants room for it when copying, so the
// buffer has one character more and is cut back afterwards. An empty control gives an empty
// string.
std::string TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return Utf8Of(text);
}

void SetText(HWND control, const std::string& text) { SetWindowTextW(control, WideOf(text).c_str()); }

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    return MessageBoxW(owner, WideOf(text).c_str(), WideOf(caption).c_str(), style);
}

std::string CurrentFolder() {
    // The sizing call counts the closing null, the second call does not: for C:\Temp the first
    // gives 8 and the second 7, which is the length the string keeps.
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    folder.resize(GetCurrentDirectoryW(length, folder.data()));
    return Utf8Of(folder);
}

// A path as Windows users write it: the runs build paths with "/", which
// the system takes as well, but a question should not mix the two.
std::string ShownPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string FileNameOf(const std::string& path) {
    // Either slash ends the folder part: "C:\Temp/a.exe" gives "a.exe". A path without a slash is
    // returned whole.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lets the windows handle what is pending while a run goes on: the meter
// calls this whenever its value changes.
void PumpMessages(HWND dialog) {
    MSG message;
    // PeekMessageW does not wait, so the loop ends as soon as the queue is empty and the
    // extraction goes on.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The quit message has been taken from the queue here, so it is posted again for the
            // outer message loop, which would otherwise not learn of it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        // During a run this loop stands in for the dialog's own one, so it has to offer the
        // messages to the dialog itself; otherwise Tab, Enter and Escape would stop working as
        // dialog keys.
        if (IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The archive meter, the system's progress bar in the system's colours:
// empty again at 100; every change is drawn at once and lets the window
// handle its pending events.
class TWindowMeter : public TKzMeter {
public:
    explicit TWindowMeter(HWND bar) : bar_(bar) { SendMessageW(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 100)); }
    void SetPosition(uint8_t percent) override {
        const int shown = percent >= 100 ? 0 : percent;
        // An unchanged value returns before anything is drawn or pumped, which limits the message
        // rounds to real changes of the bar.
        if (shown == shown_) return;
        shown_ = shown;
        SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(shown), 0);
        // A paint message would otherwise wait until the queue is read; this draws the bar now.
        UpdateWindow(bar_);
        // With the hook FormCreate installs, this leads to PumpMessages, so the window's handlers
        // can run before SetPosition returns.
        ProcessPendingEvents();
    }

private:
    HWND bar_;
    int shown_ = 0;
};

// The password dialog's state while it shows.
struct TPasswordAsk {
    // Carries the box's starting state in and its last state out, after Cancel too.
    bool masked;
    // Filled on OK; after Cancel it stays empty and must not be used.
    std::string password;
};

void ApplyMask(HWND dialog, bool masked) {
    const HWND edit = GetDlgItem(dialog, IDC_PASSWORD);
    // A zero character turns masking off. The edit control is then invalidated so that text
    // already typed is drawn in the new form.
    SendMessageW(edit, EM_SETPASSWORDCHAR, masked ? L'*' : 0, 0);
    InvalidateRect(edit, nullptr, TRUE);
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Some messages arrive before WM_INITDIALOG has stored the pointer, and `ask` is null for
    // them. That is harmless because the commands that use it come from controls of the
    // initialised dialog.
    auto* ask = reinterpret_cast<TPasswordAsk*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        ask = reinterpret_cast<TPasswordAsk*>(lParam);
        CheckDlgButton(dialog, IDC_MASK, ask->masked ? BST_CHECKED : BST_UNCHECKED);
        ApplyMask(dialog, ask->masked);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_MASK:
            ask->masked = IsDlgButtonChecked(dialog, IDC_MASK) == BST_CHECKED;
            ApplyMask(dialog, ask->masked);
            return TRUE;
        case IDOK:
            // The text is copied out while the edit control still exists.
            ask->password = TextOf(GetDlgItem(dialog, IDC_PASSWORD));
            EndDialog(dialog, IDOK);
            return TRUE;
        // Escape arrives here as well as the Cancel button.
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
    }
    return FALSE;
}

INT_PTR CALLBACK OverwriteProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageW(dialog, IDC_QUESTION_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
        // lParam points to a string local to AskOverwrite. It outlives the modal dialog, and its
        // text is handed to the control here, so the pointer need not be kept.
        SetText(GetDlgItem(dialog, IDC_QUESTION), *reinterpret_cast<const std::string*>(lParam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // The pressed control's id becomes the dialog's result, which AskOverwrite translates. A
        // button added to the dialog needs a case here and one there.
        case IDYES:
        case IDNO:
        case IDC_NO_TO_ALL:
        case IDC_YES_TO_ALL:
        case IDCANCEL: EndDialog(dialog, LOWORD(wParam)); return TRUE;
        }
    }
    return FALSE;
}

void OpenWithShell(HWND owner, const std::string& target) {
    // The shell picks the program from the target's form, so one call serves both a web address
    // and a "mailto:" target.
    ShellExecuteW(owner, L"open", WideOf(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The dialog's own font, underlined: the look of a link. The caller
// deletes it once no control uses it.
HFONT UnderlinedFontOf(HWND dialog) {
    LOGFONTW look{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof look, &look);
    look.lfUnderline = TRUE;
    return CreateFontIndirectW(&look);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        SendDlgItemMessageW(dialog, IDC_PROGRAM_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_APPLICATION)), 0);
        SetText(GetDlgItem(dialog, IDC_HOMEPAGE), kHomepage);
        SetText(GetDlgItem(dialog, IDC_EMAIL), kSupportEmail);
        const HFONT linkFont = UnderlinedFontOf(dialog);
        // The font handle is kept in the dialog's user slot, where WM_DESTROY finds it to delete
        // it.
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(linkFont));
        for (const int link : {IDC_HOMEPAGE, IDC_EMAIL}) {
            SendDlgItemMessageW(dialog, link, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont), FALSE);
        }
        return TRUE;
    }
    case WM_DESTROY:
        DeleteObject(reinterpret_cast<HFONT>(GetWindowLongPtrW(dialog, DWLP_USER)));
        return FALSE;
    case WM_CTLCOLORSTATIC: {
        // The two addresses are links: blue, underlined, with the hand cursor.
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        // FALSE leaves the other static controls with their default colours.
        if (id != IDC_HOMEPAGE && id != IDC_EMAIL) return FALSE;
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
        // For this message a dialog procedure returns the brush itself as its result. It is a
        // system brush, so nobody has to delete it.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
        if (id != IDC_HOMEPAGE && id != IDC_EMAIL) return FALSE;
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // Unlike the colour message, this one passes its real result through DWLP_MSGRESULT; the
        // TRUE there stops further processing, which could set the arrow cursor again.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_HOMEPAGE: OpenWithShell(dialog, kHomepage); return TRUE;
        case IDC_EMAIL: OpenWithShell(dialog, std::string("mailto:") + kSupportEmail); return TRUE;
        case IDOK:
        // Both ways out give the same result, as btnAboutClick does not look at it.
        case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
        }
    }
    return FALSE;
}

// The main window: its handlers read the controls, hand them to the unzip
// run the console mode uses as well, and show the answer.
class TSfxWindow : private TSfxPrompts {
public:
    // unzipper_ is declared before run_ and so is ready when run_ hooks its events. The dialog
    // does not exist yet: dialog_ and meter_ are filled in by FormCreate.
    TSfxWindow(HINSTANCE instance, std::string archive)
        : instance_(instance), archive_(std::move(archive)), store_(TRegistryStore::UserStoreFile()),
          run_(unzipper_, *this) {}

    int Run() {
        // Blocks until EndDialog is called. `this` travels as the init parameter, which is how the
        // static Proc finds the object.
        return static_cast<int>(DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, &TSfxWindow::Proc,
                                                reinterpret_cast<LPARAM>(this)));
    }

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Messages that come before WM_INITDIALOG find an empty slot and get the default handling.
        // From WM_INITDIALOG on, the slot holds the object, so FormCreate is the first handler to
        // run.
        auto* self = reinterpret_cast<TSfxWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
        return self != nullptr ? self->Handle(dialog, message, wParam) : FALSE;
    }

    INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam) {
        switch (message) {
        case WM_INITDIALOG: FormCreate(dialog); return TRUE;
        case WM_CLOSE: FormClose(); return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            // The Unzip button has the id IDOK, so Enter starts a run as the dialog's default
            // action; Close has IDCANCEL, so Escape closes.
            case IDOK: btnUnzipClick(); return TRUE;
            case IDCANCEL: FormClose(); return TRUE;
            case IDC_MORE: btnMoreClick(); return TRUE;
            case IDC_ABOUT: btnAboutClick(); return TRUE;
            }
        }
        return FALSE;
    }

    void FormCreate(HWND dialog) {
        dialog_ = dialog;
        const std::string name = FileNameOf(archive_);
        SetText(dialog_, std::string(kSfxTitle) + " - " + name);
        SetText(Item(IDC_PROMPT), "To unzip all files in " + name + " to the spcified folder press the Unzip button");
        // The meter needs the bar's window handle, which exists from this point on, hence the
        // optional. The unzipper keeps a pointer into it, so meter_ must not be reset while a run
        // can report progress.
        meter_.emplace(Item(IDC_METER));
        unzipper_.ArchiveProgressMeter = &*meter_;
        unzipper_.ExtractOptions = eoCreateDirs | eoRestorePath;
        unzipper_.PasswordRetries = kWindowPasswordRetries;
        // Links the meter's event round to this dialog. Without it a run would block the window
        // and the close question could not be reached.
        SetProcessEventsHook([this] { PumpMessages(dialog_); });
        run_.Flags.AbortRequested = false;
        run_.Flags.UnzipRunning = false;
        SetText(Item(IDC_FOLDER), CurrentFolder());
        CheckDlgButton(dialog_, IDC_OVERWRITE, LoadOverwriteChoice(store_) ? BST_CHECKED : BST_UNCHECKED);
    }

    // The whole run happens inside this call. Close, About and "..." are handled in nested calls
    // from the meter's message pump, while the disabled Unzip button keeps a second run from
    // starting on top of the first.
    void btnUnzipClick() {
        std::optional<std::string> failure;
        const HCURSOR kept = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // A disabled button that keeps the focus swallows the keys: Escape
        // would no longer reach the close question during the run.
        if (GetFocus() == Item(IDOK)) SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDCANCEL)), TRUE);
        EnableWindow(Item(IDOK), FALSE);
        try {
            const TRunTally tally =
                run_.Run(archive_, TextOf(Item(IDC_FOLDER)), IsDlgButtonChecked(dialog_, IDC_OVERWRITE) == BST_CHECKED);
            // Shown while Unzip is still disabled; by then Run has returned and UnzipRunning is
            // false.
            ShowFinalCount(tally);
        } catch (const Exception& error) {
            failure = FailureText(error);
        }
        EnableWindow(Item(IDOK), TRUE);
        SetCursor(kept);
        // The window is usable again before the failure is shown.
        if (failure) ShowBox(dialog_, AsSentence(*failure), kSfxTitle, MB_OK | MB_ICONERROR);
        // The window was closed during the run: the program ends now.
        if (run_.Flags.AbortRequested) EndDialog(dialog_, 0);
    }

    void ShowFinalCount(const TRunTally& tally) {
        std::string text = FinalCountMessage(tally);
        // Zero adds no icon to the box style, so a run without misses shows a plain message.
        UINT icon = 0;
        if (tally.missed != 0) {
            icon = MB_ICONWARNING;
            text += "\n\nNot unzipped:";
            for (const std::string& line : tally.misses) text += "\n" + line;
            // With 13 missed and 10 lines in the tally, 3 are left for the closing line.
            const auto unlisted = tally.missed - static_cast<int32_t>(tally.misses.size());
            if (unlisted > 0) text += "\n... and " + std::to_string(unlisted) + " more";
        }
        ShowBox(dialog_, text, kSfxTitle, MB_OK | icon);
    }

    void btnMoreClick() {
        const std::wstring title = WideOf("Unzip to Folder:");
        BROWSEINFOW browse{};
        browse.hwndOwner = dialog_;
        browse.lpszTitle = title.c_str();
        // Limits the choice to folders of the file system, since the box needs a real path.
        browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
        // Cancel gives null, and the folder box keeps its text.
        if (chosen == nullptr) return;
        wchar_t path[MAX_PATH];
        if (SHGetPathFromIDListW(chosen, path)) SetWindowTextW(Item(IDC_FOLDER), path);
        // The shell allocates the id list and leaves it to the caller, so it is freed whether or
        // not it could be turned into a path.
        CoTaskMemFree(chosen);
    }

    void btnAboutClick() {
        DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_ABOUT), dialog_, AboutProc, 0);
    }

    // Serves the close box, the Close button and Escape. While the question is open the run stands
    // still beneath it on the same thread, so UnzipRunning has the same value in both tests.
    // Answering No returns before anything changes. The dialog is not ended in mid-run because the
    // run still uses its controls, through the meter, and its handle as the owner of further
    // questions.
    void FormClose() {
        if (run_.Flags.UnzipRunning &&
            ShowBox(dialog_, "Abort unzip operation?", kSfxTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
        run_.Flags.AbortRequested = true;
        try {
            SaveOverwriteChoice(store_, IsDlgButtonChecked(dialog_, IDC_OVERWRITE) == BST_CHECKED);
        } catch (const Exception&) {
            // The window is going away: there is nothing left to show a box on.
        }
        // A run under way ends at its next progress report and closes the
        // window itself (btnUnzipClick).
        if (!run_.Flags.UnzipRunning) EndDialog(dialog_, 0);
    }

    TOverwriteAnswer AskOverwrite(const std::string& path) override {
        const std::string question = "File '" + ShownPath(path) + "' already exists, overwrite it?";
        // The address of the local string can be passed because the call returns after the dialog
        // has closed. The default case also covers a dialog that could not be shown, so a failure
        // keeps the file.
        switch (DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_OVERWRITE), dialog_, OverwriteProc,
                                reinterpret_cast<LPARAM>(&question))) {
        case IDYES: return TOverwriteAnswer::kYes;
        case IDC_NO_TO_ALL: return TOverwriteAnswer::kNoToAll;
        case IDC_YES_TO_ALL: return TOverwriteAnswer::kYesToAll;
        default: return TOverwriteAnswer::kNo;  // Escape and the close box keep the file
        }
    }

    void AskPassword(std::string& password) override {
        TPasswordAsk ask{passwordMasked_, {}};
        const INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_PASSWORD), dialog_, PasswordProc,
                                               reinterpret_cast<LPARAM>(&ask));
        // The mask state is remembered for the next question even after Cancel, while the password
        // is replaced on OK alone.
        passwordMasked_ = ask.masked;
        if (result == IDOK) password = ask.password;
    }

    // Usable once FormCreate has set dialog_.
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    HINSTANCE instance_;
    std::string archive_;
    TRegistryStore store_;
    TKzUnZipper unzipper_;
    TUnzipRun run_;
    std::optional<TWindowMeter> meter_;
    HWND dialog_ = nullptr;
    bool passwordMasked_ = true;
};

}  // namespace

int RunSfxWindow(HINSTANCE instance, int) {
    // The progress bar's window class has to be registered before the main dialog is created, or
    // the dialog could not create that control.
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The folder dialog with BIF_NEWDIALOGSTYLE needs COM on this thread in apartment mode.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    TSfxWindow window(instance, RunningProgramPath());
    return window.Run();
}

}  // namespace kelvane
