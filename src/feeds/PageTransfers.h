#pragma once
// The feed refreshes and package downloads pages ask for, on the main loop of the
// program that shows them. One transfer per add-on at a time, whichever pages wait
// for it; a page that goes ends what only it waited for.
#include <memory>

#include "core/PageHost.h"

namespace wendrake {

class PageTransfers : public IAddOnTransfers {
 public:
  PageTransfers();
  // Ends every transfer under way; its pages are told nothing more.
  ~PageTransfers() override;
  PageTransfers(const PageTransfers&) = delete;
  PageTransfers& operator=(const PageTransfers&) = delete;

  void RefreshFeeds(const Installation& installation, IPageScript& page) override;
  void DownloadAddOn(const Installation& installation, IPageScript& page, const std::string& pid) override;
  void ForgetPage(IPageScript& page) override;

  struct State;

 private:
  // Shared with the transfers' callbacks, which outlive this object by a turn of the loop.
  std::shared_ptr<State> state_;
};

}  // namespace wendrake
