#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace corvane {

// The program's top-level window: the navigator fills it, and overlays added later (the lock
// overlay) stand above every route and fill it too.
class AppWindow : public QWidget {
    Q_OBJECT
  public:
    // An empty window; `setNavigator` puts the routes in.
    explicit AppWindow(QWidget* parent = nullptr);
    // Places the navigator (the window takes ownership) below every overlay.
    void setNavigator(QWidget* navigator);
    // Adds a layer above the navigator and the earlier overlays (the window takes ownership).
    void addOverlay(QWidget* overlay);

  signals:
    // The window is about to close; messages asked for from now on are dropped.
    void closing();
    // The first frame has been painted and flushed (sent once, from the event loop).
    void firstFrameShown();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void layoutLayers();

    QPointer<QWidget> navigator_;
    QList<QPointer<QWidget>> overlays_;
    bool watchingFirstFrame_ = true;  // until a widget of this window has painted
};

}  // namespace corvane
