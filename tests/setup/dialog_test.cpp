// The licence dialog, the folder dialog and its folder picker, driven in a
// separate process as a user drives them: by caption, text and button.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "dialog_driver.h"
#include "setup/license_dialog.h"

namespace {

// Each test starts the host process in a work folder of its own, finds the dialog by its caption,
// compares its texts and presses its buttons. The outcome comes back as the host's exit code and,
// for the folder dialog, also through dialog_result.txt, which exists only once the dialog has
// closed. The fixture keeps the folder and the one host in use, so a test that starts the host
// several times waits for its exit before the next start. Captions and messages are spelled out
// here, so a changed text in the dialogs must be changed here as well.
const char LicenseCaption[] = "License Agreement";
const char FolderCaption[] = "HAVLO Installation";
const char PickerCaption[] = "Installation Path";
const char QuestionCaption[] = "Install";
const char ErrorCaption[] = "Install Error";
const char FatalCaption[] = "Fatal Error";

// The two blanks after the full stop belong to the compared text.
const char NoLicenseText[] =
    "The end user license agreement could not be found.  Setup will not continue.";

// Expects the path as the message shows it, without the trailing backslashes the user may have
// typed.
std::string AskCreateText(const std::string &path) {
  return "`" + path + "' does not exist.  Do you want to create it?";
}
std::string CannotCreateText(const std::string &path) {
  return "Could not create the directory `" + path + "'";
}
// The refusals of folders that could not be uninstalled, each naming its
// cause after the path: "`PATH' CAUSE".
std::string Refusal(const std::string &path, const char *cause) {
  return "`" + path + "' " + cause;
}
const char NotPlain[] =
    "is not in its plain form.  Please type the folder without . or .. among its names, without "
    "doubled backslashes and without a blank or a dot at its end.";
const char NotFull[] =
    "is not a full path.  Please type the folder's whole path from its drive on, such as "
    "C:\\Program Files\\HAVLO.";
const char TooLong[] =
    "is too long.  The installation folder may have at most 232 characters, so that the path of "
    "every installed file stays within 259.";
const char BadCharacter[] =
    "contains a character that cannot stand in a folder name.  Please leave out < > / | and "
    "double quotes, control characters, and any colon but the one after the drive letter.";
const char DeviceName[] =
    "ends in a device name.  CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices, "
    "also with an extension; please choose another name for the folder.";
const char NoOemForm[] =
    "contains a character that the OEM code page does not have.  The uninstaller removes the "
    "folder through the command interpreter, which reads that code page only; please choose a "
    "name without it.";
const char NotADirectory[] = "exists but is not a directory!";

// Every test runs the host in a work folder of its own.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work = MakeWorkFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // With an empty name, work + "\\license.txt" would mean a file in the root of the current
    // drive, so the test stops here.
    ASSERT_FALSE(work.empty());
  }
  // Runs after a failed assertion too, when the host may still have a dialog open; WaitForHostExit
  // then ends it at the bound. The host goes first because the work folder is its current
  // directory, and Windows does not remove a directory that a process is using as such.
  void TearDown() override {
    if (host.info.hProcess) WaitForHostExit(&host);
    RemoveTree(work);
  }
  // A failed assertion returns from this helper only, not from the test. Each caller therefore
  // checks the dialog's window right after it.
  void Start(const std::string &arguments) {
    ASSERT_TRUE(StartHost(arguments, work, &host));
  }
  // Waits for a message box owned by owner, checks its text, presses
  // button and waits until it is gone.
  void Answer(const char *caption, const std::string &text, HWND owner, int button) {
    HWND box = WaitForDialog(host, caption);
    ASSERT_TRUE(box) << "no box \"" << caption << "\" for: " << text;
    EXPECT_EQ(MessageBoxText(box), text);
    EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
    ASSERT_TRUE(PressButton(box, button));
    // Without this wait, a following search by caption could still find the box just answered.
    ASSERT_TRUE(WaitUntilGone(box));
  }
  // InstallPath and current directory that the host wrote at its end.
  void ReadFolderResult(std::string *installPath, std::string *currentDir) {
    // Call it only after WaitForHostExit, since the host writes the file after its dialog has
    // closed. For "C:\A\nC:\B\n" the first break is at 4 and the second at 9, so the second line
    // starts at 5 and has 9 - 4 - 1 = 4 characters.
    std::string bytes = ReadFileBytes(work + "\\dialog_result.txt");
    size_t first = bytes.find('\n');
    ASSERT_NE(first, std::string::npos) << bytes;
    *installPath = bytes.substr(0, first);
    *currentDir = bytes.substr(first + 1, bytes.find('\n', first + 1) - first - 1);
  }

  // Held without a trailing backslash; the tests add one before each name.
  std::string work;
  // Zeroed, so that TearDown can tell a test that never started a host.
  HostProcess host = {};
};

// ---- Licence dialog

struct LicenseTextCase {
  const char *name;
  // A std::string and not a plain pointer, because one case holds a zero byte in its middle.
  std::string file;
  std::string shown;
};

TEST_F(DialogTest, LicenseTextGetsCarriageReturnsBeforeBareLineFeeds) {
  // In "a\rb\n\r\nc\r\r\n" only the first line feed is bare and gains a CR; the other two already
  // follow one, and the lone CR stays as it is. The zero byte case gives its length, 18, so that
  // the bytes behind the zero reach the file; the dialog shows the text only up to that zero.
  const LicenseTextCase cases[] = {
      {"bare line feeds", "one\ntwo\n\nthree\n", "one\r\ntwo\r\n\r\nthree\r\n"},
      {"CR LF pairs", "one\r\ntwo\r\n\r\n", "one\r\ntwo\r\n\r\n"},
      {"leading line feed", "\nfirst", "\r\nfirst"},
      {"lone CR and mixed breaks", "a\rb\n\r\nc\r\r\n", "a\rb\r\n\r\nc\r\r\n"},
      {"empty file", "", ""},
      {"zero byte", std::string("before\nzero\0after\n", 18), "before\r\nzero"},
  };
  for (const LicenseTextCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(work + "\\license.txt", c.file));
    Start("license");
    HWND dialog = WaitForDialog(host, LicenseCaption);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(ControlText(dialog, 1001), c.shown);
    ASSERT_TRUE(PressButton(dialog, IDOK));
    // The host must have ended before the next round writes license.txt again and reuses the host
    // member.
    EXPECT_EQ(WaitForHostExit(&host), 1);
  }
}

TEST_F(DialogTest, ShippedLicenseShowsEveryLineBreak) {
  std::string file = ReadFileBytes(WindowsPathOfUnixPath(HAVLO_LICENSE_FILE));
  // Proves that the real licence was read; an unreadable file would otherwise be compared as an
  // empty text.
  ASSERT_NE(file.find("Copyright (c) 2026 the havlo developers\n"), std::string::npos);
  ASSERT_EQ(file.find('\r'), std::string::npos) << "the licence keeps bare line feeds";
  std::string expected;
  // Adds a CR before every line feed without looking at the character before it. That is right
  // only because the file was just checked to hold no CR: a "\r\n" would come out here as
  // "\r\r\n".
  for (char c : file) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(WriteFileBytes(work + "\\license.txt", file));
  Start("license");
  HWND dialog = WaitForDialog(host, LicenseCaption);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ControlText(dialog, 1001), expected);
  EXPECT_EQ(ControlText(dialog, IDOK), "YES, I Agree");
  EXPECT_EQ(ControlText(dialog, IDCANCEL), "NO, I Disagree");
  SaveScreenshot(dialog, "license_dialog");
  ASSERT_TRUE(PressButton(dialog, IDOK));
  EXPECT_EQ(WaitForHostExit(&host), 1);
}

TEST_F(DialogTest, LicenseDeclinedOrClosedEndsWithZeroAndChangesNothing) {
  ASSERT_TRUE(WriteFileBytes(work + "\\license.txt", "terms\n"));
  // The first round presses the button, the second closes the dialog through its system menu; both
  // must end with 0.
  for (int closeInstead = 0; closeInstead < 2; closeInstead++) {
    SCOPED_TRACE(closeInstead ? "system menu Close" : "NO, I Disagree");
    Start("license");
    HWND dialog = WaitForDialog(host, LicenseCaption);
    ASSERT_TRUE(dialog);
    if (closeInstead) {
      ASSERT_TRUE(PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0));
    } else {
      ASSERT_TRUE(PressButton(dialog, IDCANCEL));
    }
    EXPECT_EQ(WaitForHostExit(&host), 0);
    EXPECT_EQ(ReadFileBytes(work + "\\license.txt"), "terms\n");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((work + "\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
      entries++;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // A count of three shows that the host neither removed the licence nor left a file of its own
    // beside it.
    EXPECT_EQ(entries, 3) << "., .. and license.txt only";
  }
}

TEST_F(DialogTest, LicenseThatCannotBeLoadedShowsOnlyTheFatalMessage) {
  const char *const situations[] = {"missing", "a directory", "locked by another program",
                                    "larger than 16 MiB"};
  // The rounds share one path, and each removes what it put there, so that the next begins without
  // a license.txt. The first situation needs no preparation for that reason.
  for (const char *situation : situations) {
    SCOPED_TRACE(situation);
    std::string license = work + "\\license.txt";
    HANDLE lock = INVALID_HANDLE_VALUE;
    // This compares pointers, not texts: situation is a copy of an array element, so it equals
    // situations[1] only in that element's round.
    if (situation == situations[1]) {
      ASSERT_TRUE(CreateDirectoryA(license.c_str(), nullptr));
    }
    if (situation == situations[2]) {
      ASSERT_TRUE(WriteFileBytes(license, "terms\n"));
      // Share mode 0 refuses every other open of the file for as long as this handle lives, so it
      // has to stay open until the host has ended.
      lock = CreateFileA(license.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    }
    if (situation == situations[3]) {
      // One byte more than 16 MiB, 16777217 in all, so this is the smallest file over the limit.
      ASSERT_TRUE(WriteFileBytes(license, std::string(16 * 1024 * 1024 + 1, '\n')));
    }
    Start("license");
    HWND box = WaitForDialog(host, FatalCaption);
    ASSERT_TRUE(box);
    EXPECT_EQ(MessageBoxText(box), NoLicenseText);
    // The box has no owner because the failure is reported with no licence dialog on the screen,
    // which the next check confirms.
    EXPECT_EQ(GetWindow(box, GW_OWNER), (HWND)nullptr);
    EXPECT_FALSE(HasDialog(host, LicenseCaption));
    if (situation == situations[0]) SaveScreenshot(box, "license_missing");
    ASSERT_TRUE(PressButton(box, IDOK));
    EXPECT_EQ(WaitForHostExit(&host), LICENSE_MISSING);
    // The handle has to be closed first, since the file cannot be deleted while it is open without
    // delete sharing.
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    // At most one of these two calls can succeed, depending on whether the round made a directory
    // or a file, so their results are not checked.
    RemoveDirectoryA(license.c_str());
    DeleteFileA(license.c_str());
  }
}

// ---- Message boxes from the string table

TEST_F(DialogTest, ResourceMessageCutsLongTextsTo255Characters) {
  std::string digits;
  // Makes 300 characters, the text expected under id 900. Cut to 255 it is 25 full runs of the
  // digits and then "01234", so a cut one character off would show.
  for (int i = 0; i < 30; i++) digits += "0123456789";
  Start("message 900 309");
  HWND box = WaitForDialog(host, FatalCaption);
  ASSERT_TRUE(box);
  EXPECT_EQ(MessageBoxText(box), digits.substr(0, 255));
  ASSERT_TRUE(PressButton(box, IDOK));
  // In this mode the exit code is the button that closed the box.
  EXPECT_EQ(WaitForHostExit(&host), IDOK);
}

// ---- Folder dialog

TEST_F(DialogTest, FolderDialogShowsTheDefaultFolderSelectedAndCancelEndsWithZero) {
  // Without a path the host calls SetDefaultInstallPath before it opens the dialog.
  Start("folder");
  HWND dialog = WaitForDialog(host, FolderCaption);
  ASSERT_TRUE(dialog);
  // Wine's Windows directory is C:\windows.
  const std::string defaultFolder = "C:\\Program Files\\HAVLO\\";
  EXPECT_EQ(ControlText(dialog, 1002), defaultFolder);
  DWORD start, end;
  EditSelection(dialog, 1002, &start, &end);
  // A selection from 0 to the text's length covers the whole path, so that typing replaces it.
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, defaultFolder.size());
  EXPECT_EQ(ControlText(dialog, 1003), "&Browse");
  EXPECT_EQ(ControlText(dialog, IDOK), "&Install");
  RECT r;
  ASSERT_TRUE(GetWindowRect(dialog, &r));
  // Halving odd sizes can shift a centre by a pixel, hence the tolerance of 2.
  EXPECT_NEAR((r.left + r.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2) << "centred";
  EXPECT_NEAR((r.top + r.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 2) << "centred";
  SaveScreenshot(dialog, "folder_dialog");
  ASSERT_TRUE(PressButton(dialog, IDCANCEL));
  EXPECT_EQ(WaitForHostExit(&host), 0);
  std::string installPath, currentDir;
  // The host writes its result file after Cancel too, which lets the test see that the path stayed
  // unchanged.
  ReadFolderResult(&installPath, &currentDir);
  EXPECT_EQ(installPath, defaultFolder);
}

TEST_F(DialogTest, ExistingFolderIsAcceptedAsTyped) {
  ASSERT_TRUE(CreateDirectoryA((work + "\\Tools").c_str(), nullptr));
  // Ends in two backslashes. Doubled ones are accepted at the end of the path, whereas
  // folder_doubled_backslash below has them between names and is refused.
  const std::string typed = work + "\\Tools\\\\";
  Start("folder " + typed);
  HWND dialog = WaitForDialog(host, FolderCaption);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ControlText(dialog, 1002), typed);
  ASSERT_TRUE(PressButton(dialog, IDOK));
  // Also shows that no question came up: a box left unanswered would keep the host running until
  // the bound, and the exit code would be -1.
  EXPECT_EQ(WaitForHostExit(&host), 1);
  std::string installPath, currentDir;
  ReadFolderResult(&installPath, &currentDir);
  EXPECT_EQ(installPath, typed) << "trailing backslashes are kept for the caller to strip";
}

TEST_F(DialogTest, MissingFolderIsCreatedAfterYes) {
  const std::string folder = work + "\\New Folder";
  // The backslash is typed, is missing from the question's text and is back in InstallPath at the
  // end: it is dropped for the message and the check, not from the result.
  Start("folder " + folder + "\\");
  HWND dialog = WaitForDialog(host, FolderCaption);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(PressButton(dialog, IDOK));
  HWND box = WaitForDialog(host, QuestionCaption);
  ASSERT_TRUE(box);
  EXPECT_EQ(MessageBoxText(box), AskCreateText(folder));
  SaveScreenshot(box, "folder_create_question");
  ASSERT_TRUE(PressButton(box, IDYES));
  EXPECT_EQ(WaitForHostExit(&host), 1);
  EXPECT_TRUE(IsDirectory(folder));
  std::string installPath, currentDir;
  ReadFolderResult(&installPath, &currentDir);
  EXPECT_EQ(installPath, folder + "\\");
}

TEST_F(DialogTest, AnsweringNoKeepsTheDialogAndItsText) {
  const std::string folder = work + "\\Not Yet";
  Start("folder " + folder);
  HWND dialog = WaitForDialog(host, FolderCaption);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(PressButton(dialog, IDOK));
  Answer(QuestionCaption, AskCreateText(folder), dialog, IDNO);
  // The same window handle means the dialog was never closed and reopened. WaitForDialog also
  // takes only enabled windows, so the dialog is usable again.
  ASSERT_EQ(WaitForDialog(host, FolderCaption), dialog);
  EXPECT_EQ(ControlText(dialog, 1002), folder);
  EXPECT_FALSE(IsDirectory(folder));
  ASSERT_TRUE(PressButton(dialog, IDCANCEL));
  EXPECT_EQ(WaitForHostExit(&host), 0);
}

struct RefusedFolderCase {
  const char *name;       // also the name of the error's screenshot
  std::string typed;
  // Differs from typed only by the trailing backslashes, as in "C:\\", which is shown as "C:".
  std::string shownPath;  // the path in the messages
  bool asksFirst;         // question 302 before the error
  const char *cause;      // of the refusal; none for message 304, which could not create it
};

// Refused at once, as folders that could not be uninstalled, each with the
// text of its cause: relative ones, aliases of a drive root or of a folder
// above the typed one, a trailing blank or dot (the platform drops it when
// it creates the folder, not when it copies into it), paths too long for
// the command interpreter's del, device names, and characters that the
// platform or the batch file cannot name.
TEST_F(DialogTest, FolderThatCannotBeUsedShowsAnErrorAndTheDialogStays) {
  ASSERT_TRUE(WriteFileBytes(work + "\\file.txt", "not a folder"));
  // Makes "x\\..\\.." lead through a folder that exists, up to the parent of the work folder. The
  // doubled backslash case names this same folder, so it is refused for its form and not because
  // it is missing.
  ASSERT_TRUE(CreateDirectoryA((work + "\\x").c_str(), nullptr));
  // The filler makes up for the length of work: with 30 characters there, 30 + 1 + 202 gives 233,
  // one above the limit. This needs a work path of at most 232 characters, as the subtraction is
  // unsigned.
  const std::string tooLong = work + "\\" + std::string(232 - work.size(), 'L');
  ASSERT_EQ(tooLong.size(), 233u);
  // Exactly at the limit. Its first 231 characters and a bar make 232 again, so that case must be
  // refused for the bar and not for its length.
  const std::string longest = tooLong.substr(0, 232);
  // The first three cases pass the checks of the name, so the user is asked and only the creation
  // fails. In the last two the hex escapes end after two digits because x and r are not hex
  // digits; a name going on with a to f would be drawn into the escape.
  const RefusedFolderCase cases[] = {
      {"folder_missing_parent", work + "\\nope\\new", work + "\\nope\\new", true, nullptr},
      {"folder_drive_root", "C:\\", "C:", true, nullptr},
      {"folder_wildcard", work + "\\a*b", work + "\\a*b", true, nullptr},
      {"folder_existing_file", work + "\\file.txt\\", work + "\\file.txt", false,
       NotADirectory},
      {"folder_relative", "Tools", "Tools", false, NotFull},
      {"folder_relative_to_drive", "C:Tools\\", "C:Tools", false, NotFull},
      {"folder_rooted_without_drive", "\\Tools", "\\Tools", false, NotFull},
      {"folder_unc", "\\\\server\\share\\x", "\\\\server\\share\\x", false, NotFull},
      {"folder_drive_root_alias", "C:\\.\\", "C:\\.", false, NotPlain},
      {"folder_above", work + "\\x\\..\\..", work + "\\x\\..\\..", false, NotPlain},
      {"folder_doubled_backslash", work + "\\\\x", work + "\\\\x", false, NotPlain},
      {"folder_trailing_blank", work + "\\Tools ", work + "\\Tools ", false, NotPlain},
      {"folder_trailing_blank_backslash", work + "\\Tools \\", work + "\\Tools ", false,
       NotPlain},
      {"folder_trailing_dot", work + "\\Tools.", work + "\\Tools.", false, NotPlain},
      {"folder_too_long", tooLong, tooLong, false, TooLong},
      {"folder_longest_with_bar", longest.substr(0, 231) + "|", longest.substr(0, 231) + "|", false,
       BadCharacter},
      {"folder_forward_slash", work + "/x", work + "/x", false, BadCharacter},
      {"folder_second_colon", work + "\\a:b", work + "\\a:b", false, BadCharacter},
      {"folder_device_name", work + "\\CON", work + "\\CON", false, DeviceName},
      {"folder_device_name_extension", work + "\\nul.txt", work + "\\nul.txt", false,
       DeviceName},
      {"folder_device_name_port", work + "\\COM1\\", work + "\\COM1", false, DeviceName},
      // A-tilde and O-slash have no counterpart in the OEM code page (437)
      // the batch file is read in.
      {"folder_without_oem_form", work + "\\\xc3x", work + "\\\xc3x", false, NoOemForm},
      {"folder_oersted", work + "\\\xd8rsted", work + "\\\xd8rsted", false, NoOemForm},
  };
  for (const RefusedFolderCase &c : cases) {
    SCOPED_TRACE(c.name);
    Start("folder " + c.typed);
    HWND dialog = WaitForDialog(host, FolderCaption);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(PressButton(dialog, IDOK));
    // Yes is pressed, so that the dialog really tries to create the folder and fails.
    if (c.asksFirst) Answer(QuestionCaption, AskCreateText(c.shownPath), dialog, IDYES);
    HWND box = WaitForDialog(host, ErrorCaption);
    ASSERT_TRUE(box);
    EXPECT_EQ(MessageBoxText(box),
              c.cause ? Refusal(c.shownPath, c.cause) : CannotCreateText(c.shownPath));
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog) << "the dialog waits while the box is up";
    EXPECT_FALSE(IsWindowEnabled(dialog));
    SaveScreenshot(box, c.name);
    ASSERT_TRUE(PressButton(box, IDOK));
    // While the box is up the dialog is disabled, and WaitForDialog would not return it.
    ASSERT_TRUE(WaitUntilGone(box));
    ASSERT_EQ(WaitForDialog(host, FolderCaption), dialog);
    EXPECT_EQ(ControlText(dialog, 1002), c.typed);
    ASSERT_TRUE(PressButton(dialog, IDCANCEL));
    EXPECT_EQ(WaitForHostExit(&host), 0);
    std::string installPath, currentDir;
    ReadFolderResult(&installPath, &currentDir);
    EXPECT_EQ(installPath, c.typed);
  }
  // Looks for leftovers of all the cases at once, as they share the work folder. "nope" would
  // appear if missing parents were created; "Tools" could come from the relative path, since the
  // host runs in work, or from a name whose trailing blank or dot was dropped.
  EXPECT_FALSE(IsDirectory(work + "\\nope"));
  EXPECT_FALSE(IsDirectory(work + "\\Tools"));
  EXPECT_FALSE(IsDirectory(work + "\\Tools "));
  EXPECT_FALSE(IsDirectory(tooLong));
  EXPECT_EQ(ReadFileBytes(work + "\\file.txt"), "not a folder");
}

// ---- Folder picker

TEST_F(DialogTest, BrowseThenCancelChangesNothing) {
  const std::string folder = work + "\\pick\\";
  ASSERT_TRUE(CreateDirectoryA((work + "\\pick").c_str(), nullptr));
  Start("folder " + folder);
  HWND dialog = WaitForDialog(host, FolderCaption);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(PressButton(dialog, 1003));
  HWND picker = WaitForDialog(host, PickerCaption);
  ASSERT_TRUE(picker);
  // A folder picker: the file controls of the Open dialog stay hidden.
  for (int id : {1090, 1120, 1088, 1089, 1136, 1038, 1040}) {
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(picker, id))) << id;
  }
  for (int id : {1152, 1121, 1091, 1137, IDOK, IDCANCEL, 1037}) {
    // IsWindowVisible is false for a control that does not exist, so this also proves that each
    // one is there.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(picker, id))) << id;
  }
  ASSERT_TRUE(PressButton(picker, IDCANCEL));
  ASSERT_TRUE(WaitUntilGone(picker));
  ASSERT_EQ(WaitForDialog(host, FolderCaption), dialog);
  EXPECT_EQ(ControlText(dialog, 1002), folder);
  ASSERT_TRUE(PressButton(dialog, IDCANCEL));
  EXPECT_EQ(WaitForHostExit(&host), 0);
}

TEST_F(DialogTest, BrowseIntoAFolderPutsItsFullPathIntoTheEdit) {
  ASSERT_TRUE(CreateDirectoryA((work + "\\pick").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((work + "\\pick\\Inner").c_str(), nullptr));
  const std::string inner = work + "\\pick\\Inner";
  // The last folder of this path does not exist, so the picker has to fall back to "pick", where
  // "Inner" is listed.
  Start("folder " + work + "\\pick\\Not Yet Made");
  HWND dialog = WaitForDialog(host, FolderCaption);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(PressButton(dialog, 1003));
  HWND picker = WaitForDialog(host, PickerCaption);
  ASSERT_TRUE(picker);
  HWND list = GetDlgItem(picker, 1121);
  ASSERT_TRUE(list);

  // The picker starts in the deepest existing folder of the edited path.
  int entry = -1;
  // The list may be filled after the picker becomes visible. The result of the wait is not needed,
  // because entry keeps the last index found and is checked next.
  WaitUntil([&] { return (entry = FindFolderEntry(list, "Inner")) >= 0; }, DRIVER_WAIT_MS,
            DRIVER_POLL_MS);
  ASSERT_GE(entry, 0) << "folder list of " << ControlText(picker, 1088);
  SaveScreenshot(picker, "folder_picker");
  DWORD_PTR ignored = 0;
  // Setting the selection by message does not notify the picker, so the double click is posted
  // separately and acts on the entry selected here. The timeout keeps a hung host from blocking
  // the test.
  SendMessageTimeoutW(list, LB_SETCURSEL, entry, 0, SMTO_ABORTIFHUNG, DRIVER_WAIT_MS, &ignored);
  ASSERT_TRUE(PostMessageA(picker, WM_COMMAND, MAKEWPARAM(1121, LBN_DBLCLK), (LPARAM)list));

  std::string name;
  // The lambda also stores the text it read, so that a failure below shows the last one. Case is
  // ignored because the picker may spell the path differently.
  WaitUntil([&] { return Lower(name = ControlText(picker, 1152)) == Lower(inner); }, DRIVER_WAIT_MS,
            DRIVER_POLL_MS);
  ASSERT_EQ(Lower(name), Lower(inner)) << "the name field follows the double click";
  ASSERT_TRUE(PressButton(picker, IDOK));
  ASSERT_TRUE(WaitUntilGone(picker));
  ASSERT_EQ(WaitForDialog(host, FolderCaption), dialog);

  std::string edited = ControlText(dialog, 1002);
  EXPECT_EQ(Lower(edited), Lower(inner));
  DWORD start, end;
  EditSelection(dialog, 1002, &start, &end);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, edited.size());

  ASSERT_TRUE(PressButton(dialog, IDOK));
  EXPECT_EQ(WaitForHostExit(&host), 1);
  std::string installPath, currentDir;
  ReadFolderResult(&installPath, &currentDir);
  // Compared with case, unlike the checks against inner: the result must be exactly what the edit
  // control showed.
  EXPECT_EQ(installPath, edited);
  // The host starts in work and reads its current directory after the dialog has closed, so a
  // change left behind by the picker would show here.
  EXPECT_EQ(Lower(currentDir), Lower(work)) << "browsing must not move the current directory";
}

}  // namespace
