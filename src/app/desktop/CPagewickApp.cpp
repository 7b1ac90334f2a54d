#include "app/desktop/CPagewickApp.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <exception>
#include <optional>

#include "addons/Leftovers.h"
#include "app/desktop/CPagewickDlg.h"
#include "app/desktop/ProgramEnd.h"
#include "commands/DataFolder.h"
#include "core/Installation.h"
#include "core/Text.h"
#include "dialogs/CBoxDlg.h"
#include "logger/LoggerSetup.h"
#include "pagehost/webkit/DesktopServices.h"
#include "pagehost/webkit/PlainMessageBox.h"
#include "pagehost/webkit/WebViewEnvironment.h"

namespace wendrake {
namespace {

std::u16string DataFolderMessage(DataFolderProblem problem, const std::filesystem::path& folder) {
  const std::string path = folder.string();
  switch (problem) {
    case DataFolderProblem::kNotAFolder: return ToUtf16("数据文件夹 " + path + " 不是文件夹，设置和插件列表将无法保存！");
    case DataFolderProblem::kNotWritable: return ToUtf16("数据文件夹 " + path + " 不可写，设置和插件列表将无法保存！");
    default: return ToUtf16("无法创建数据文件夹 " + path + "，设置和插件列表将无法保存！");
  }
}

}  // namespace

bool CPagewickApp::InitInstance(int& argc, char**& argv) {
  const bool logging = StartLogging(logger_);

  const std::string name = ApplicationName();
  instance_ = SingleInstanceGuard::Acquire(name);
  if (!instance_) {
    // The startup-notification id lets the window manager accept the raise.
    const char* token = std::getenv("DESKTOP_STARTUP_ID");
    const bool cameForward = AskRunningInstanceToComeForward(name, DefaultInstanceFolder(), token ? token : "");
    // Otherwise the log of a second start holds nothing but its start and stop.
    LogLine(logger_, cameForward ? "another instance is running: brought its window forward, ending"
                                 : "another instance is running, without a window to bring forward yet: ending");
    return false;
  }

  // Window placement, shapes, move drags and the tray are X11 services; on a
  // Wayland desktop they come through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    g_warning("cannot open the display");
    exitCode_ = 1;
    return false;
  }

  const Installation installation = Installation::OfRunningProgram();
  const DataFolderProblem dataFolder = PrepareDataFolder(installation);
  // Leftovers are cleaned only from a data folder the program keeps, as wendrakectl
  // does: one it cannot keep is the player's alone, even for a user whom its mode
  // would not stop.
  if (dataFolder == DataFolderProblem::kNone) RemoveLeftovers(installation);
  std::optional<WebViewEnvironment> environment;
  try {
    environment.emplace(installation, installation.ModuleDirectory() / "webext", logging ? logger_.File() : std::filesystem::path());
  } catch (const std::exception& error) {
    // Without the page channel no page could reach the program.
    g_warning("%s", error.what());
    exitCode_ = 1;
    return false;
  }
  DesktopServices services(installation);
  GtkPlainMessageBox messageBox;
  // The player may go on and play, but must know that nothing will be kept.
  if (dataFolder != DataFolderProblem::kNone) {
    g_warning("the data folder %s %s", installation.DataFolder().c_str(), DescribeDataFolderProblem(dataFolder));
    messageBox.Show(nullptr, DataFolderMessage(dataFolder, installation.DataFolder()));
  }
  CPagewickDlg mainWindow(*environment, messageBox, services.Services(), *instance_);
  services.WatchStarts({logging ? logger_.File() : std::filesystem::path(), [&mainWindow] { mainWindow.TellEndedAtOnce(); }});
  instance_->OnBringForward([&mainWindow](const std::string& token) { mainWindow.BringForward(token); });
  EndOnSignals signals([&mainWindow] { mainWindow.EndModalLoop(0); });
  SwitchOffOnDisplayLoss(&environment->Install());
  if (mainWindow.DoModal() == kMainPageMissing) exitCode_ = 1;
  SwitchOffOnDisplayLoss(nullptr);
  instance_->OnBringForward(nullptr);
  return false;
}

int CPagewickApp::ExitInstance() {
  StopLogging(logger_);
  return exitCode_;
}

}  // namespace wendrake
