#pragma once

#include <QObject>

namespace corvane {

// The application's lifecycle notices, as the app lock and the camera screen understand them.
enum class AppLifecycleState { resumed, inactive, hidden, paused };

// Text of a notice: "resumed", "inactive", "hidden" or "paused".
const char* lifecycleName(AppLifecycleState state);

// Where the application's lifecycle notices come from. The application frame sends them from
// its window; screens that hold platform resources (the camera) listen to release and reopen
// them.
class AppLifecycleSource : public QObject {
    Q_OBJECT
  public:
    // A source with no notices sent yet.
    explicit AppLifecycleSource(QObject* parent = nullptr) : QObject(parent) {}

  signals:
    void notice(corvane::AppLifecycleState state);
};

}  // namespace corvane
