// Window and account page methods, called as a page calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "commands/AccountCommands.h"
#include "support/BridgeFixture.h"

namespace wendrake {
namespace {

using Lines = std::vector<std::string>;

// UserLoggedIn is shared state from AccountCommands.h. Clearing it before and after each test
// keeps one test's login from showing in the next.
class WindowAndAccountMethods : public testing::BridgeFixture {
 protected:
  void SetUp() override { UserLoggedIn = false; }
  void TearDown() override { UserLoggedIn = false; }
};

TEST_F(WindowAndAccountMethods, WindowCommandsReachTheHoldingWindow) {
  // closewindow reaches the same command as CloseWindow, and Close is one more name for it.
  const std::pair<std::u16string_view, std::string> cases[] = {
      {u"CloseWindow", "window close"},       {u"Close", "window close"}, {u"closewindow", "window close"}, {u"Minimize", "window minimize"},
      {u"EndDialogBox", "window end-dialog"},
  };
  for (const auto& [method, line] : cases) {
    HeadlessHost headless({.noExec = true});
    const PageHost page(installation.Install(), headless, headless, headless.Services());
    EXPECT_EQ(ScriptBridge::Call(page, method, {}).code, S_OK);
    EXPECT_EQ(testing::DescribeEvents(headless, ""), Lines{line});
  }
}

// Exactly one open event, whose target starts with the registration page address followed by a
// space. Registering does not log in.
TEST_F(WindowAndAccountMethods, RegistrationPageOfTheProductSiteOpensInTheDesktopsBrowser) {
  Result(u"UserRegister");
  const Lines events = EventLines();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("open https://www.lumifold.com/ui/pages/sc/register.html ", 0), 0u) << events[0];
  EXPECT_FALSE(UserLoggedIn);
}

// Images shorter than four UTF-16 code units are replaced by the default: a.j has three and one
// emoji has two. a.jp and two emoji have four and pass through, the latter written out as its
// UTF-8 bytes.
TEST_F(WindowAndAccountMethods, DeliverUserInfoReplacesShortImagesWithTheDefault) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", "UI/skin/default/images/pic_img2.jpg"},
      {u"a.j", "UI/skin/default/images/pic_img2.jpg"},
      {u"\U0001F600", "UI/skin/default/images/pic_img2.jpg"},  // two code units
      {u"a.jp", "a.jp"},
      {u"\U0001F600\U0001F600", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},  // four code units
  };
  for (const auto& [image, passed] : cases) {
    // Giving the dialog view openerView makes DeliverUserInfo call SetUserInfo on the opener's
    // page with name|image, while the end-dialog goes to the dialog's own window.
    HeadlessHost opener({.noExec = true}), dialog({.noExec = true});
    PageHost openerView(installation.Install(), opener, opener, opener.Services());
    const PageHost dialogView(installation.Install(), dialog, dialog, dialog.Services(), &openerView);
    UserLoggedIn = false;
    EXPECT_EQ(ScriptBridge::Call(dialogView, u"DeliverUserInfo", {std::u16string(u"player"), image}).code, S_OK);
    const std::string root = installation.Root().string() + "/";
    EXPECT_EQ(testing::DescribeEvents(opener, root), Lines{"page SetUserInfo(player|" + passed + ") ok"});
    EXPECT_EQ(testing::DescribeEvents(dialog, root), Lines{"window end-dialog"});
    EXPECT_TRUE(UserLoggedIn);
  }
}

// With no opener, the page that received the call gets SetUserInfo itself, and the same host then
// records the end-dialog.
TEST_F(WindowAndAccountMethods, DeliverUserInfoFromTheMainPageTellsThatPage) {
  Result(u"DeliverUserInfo", {std::u16string(u"player"), std::u16string(u"face.png")});
  // Ending is asked of the holding window, which ends only page dialogs.
  EXPECT_EQ(EventLines(), (Lines{"page SetUserInfo(player|face.png) ok", "window end-dialog"}));
  EXPECT_TRUE(UserLoggedIn);
}

TEST_F(WindowAndAccountMethods, FailedSetUserInfoStillEndsTheLogin) {
  // An empty set of page functions makes SetUserInfo fail on the opener. The dialog still ends and
  // the flag is still set.
  HeadlessHost opener({.pageFunctions = std::set<std::u16string>{}, .noExec = true});
  PageHost openerView(installation.Install(), opener, opener, opener.Services());
  const PageHost dialogView(installation.Install(), host, host, host.Services(), &openerView);
  EXPECT_EQ(ScriptBridge::Call(dialogView, u"DeliverUserInfo", {std::u16string(u"player"), std::u16string(u"face.png")}).code, S_OK);
  EXPECT_EQ(testing::DescribeEvents(opener, ""), Lines{"page SetUserInfo(player|face.png) failed"});
  EXPECT_EQ(EventLines(), Lines{"window end-dialog"});
  EXPECT_TRUE(UserLoggedIn);
}

// A holding window whose dialogs run a script of what the user does in them.
class ScriptedWindow : public IHostWindow {
 public:
  // One entry per dialog the user will see, each acting out that dialog and returning its result.
  std::vector<std::function<int()>> dialogs;
  std::vector<std::string> shown;
  // The request is recorded before anything else, so the nth dialog runs dialogs[n-1]. Once the
  // script runs out, it answers kDialogNotShown.
  int RunPageDialog(const PageDialogRequest& request) override {
    shown.push_back(request.address + " " + std::to_string(request.width) + "x" + std::to_string(request.height));
    if (shown.size() > dialogs.size()) return kDialogNotShown;
    return dialogs[shown.size() - 1]();
  }
  // Window actions other than dialogs do nothing, so they leave no trace in these tests.
  void CloseTopLevel() override {}
  void Minimize() override {}
  void EndDialog(int) override {}
};

// UserLogin shows the 367x273 login page again each time a dialog ends without a login: two
// cancels, then one that delivers, three shown in all. loginView's opener is mainView, so
// SetUserInfo lands on the fixture host, with the default picture for the empty image.
TEST_F(WindowAndAccountMethods, UserLoginAsksAgainUntilALoginIsDelivered) {
  ScriptedWindow window;
  const PageHost mainView(installation.Install(), window, host, host.Services());
  HeadlessHost loginPage({.noExec = true});
  // const_cast is needed because the opener is passed as a non-const pointer while mainView is
  // const.
  const PageHost loginView(installation.Install(), loginPage, loginPage, loginPage.Services(), const_cast<PageHost*>(&mainView));
  const int kCancel = 2;
  window.dialogs = {
      [&] { return kCancel; },  // closed without a login
      [&] { return kCancel; },
      [&] {
        EXPECT_EQ(ScriptBridge::Call(loginView, u"DeliverUserInfo", {std::u16string(u"player"), std::u16string()}).code, S_OK);
        return 1;
      },
  };
  UserLoggedIn = true;  // a new login starts logged out
  EXPECT_EQ(ScriptBridge::Call(mainView, u"UserLogin", {}).code, S_OK);
  const std::string login = installation.Root().string() + "/UI/pages/sc/login.html 367x273";
  EXPECT_EQ(window.shown, (Lines{login, login, login}));
  EXPECT_TRUE(UserLoggedIn);
  EXPECT_EQ(EventLines(), Lines{"page SetUserInfo(player|UI/skin/default/images/pic_img2.jpg) ok"});
}

// The fixture's host records the dialog but no dialog can be shown. So UserLogin stops after one
// try, and the flag stays cleared.
TEST_F(WindowAndAccountMethods, UserLoginStopsWhenNoDialogCanBeShown) {
  UserLoggedIn = true;
  Result(u"UserLogin");
  EXPECT_EQ(EventLines(), Lines{"dialog UI/pages/sc/login.html 367x273"});
  EXPECT_FALSE(UserLoggedIn);
}

// Only a target starting with lowercase http at its first character is opened, once and with no
// other event. httpx qualifies, while HTTP, a leading space, ftp and an empty text do not.
TEST_F(WindowAndAccountMethods, OnlyHttpLinksAreOpened) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"http://example.org/news", true}, {u"https://example.org/", true}, {u"httpx", true}, {u"HTTP://example.org/", false},
      {u" http://example.org/", false},   {u"ftp://example.org/", false},  {u"", false},
  };
  for (const auto& [url, opened] : cases) {
    HeadlessHost headless({.noExec = true});
    const PageHost page(installation.Install(), headless, headless, headless.Services());
    EXPECT_EQ(ScriptBridge::Call(page, u"OpenLinkNewWindow", {url}).code, S_OK);
    const auto opens = std::count_if(headless.Events().begin(), headless.Events().end(), [&](const HostEvent& e) {
      return std::holds_alternative<OpenEvent>(e) && std::get<OpenEvent>(e).target == url;
    });
    EXPECT_EQ(opens, opened ? 1 : 0) << ToUtf8(url);
    EXPECT_EQ(headless.Events().size(), opened ? 1u : 0u);
  }
}

}  // namespace
}  // namespace wendrake
