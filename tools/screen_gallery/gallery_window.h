#pragma once

#include <QStackedLayout>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/vault_contents.h"
#include "screens/screen_host.h"
#include "state/provider_container.h"

namespace corvane::gallery {

// Runs the event loop until `done` answers true or two seconds passed.
void settle(const std::function<bool()>& done);

// A window that stacks pages, with a state container of its own: a real vault in a temporary
// folder holding `contents`, the in-memory secure store and fake clipboard, file dialogs and
// device authentication. Services set in `services` (a hand-driven clock, a camera, a vault) are
// used instead of those.
class GalleryWindow final : public QWidget, public ScreenHost {
  public:
    explicit GalleryWindow(const VaultContents& contents, PlatformServices services = {});
    ~GalleryWindow() override;

    // The window's state container.
    ProviderContainer& container() { return *container_; }
    QWidget* top() const { return stack_->currentWidget(); }
    void push(QWidget* page) override;
    void pop(QWidget* page) override;
    void showMessage(const QString&) override {}

  private:
    QTemporaryDir folder_;
    std::unique_ptr<ProviderContainer> container_;
    QStackedLayout* stack_;
};

}  // namespace corvane::gallery
