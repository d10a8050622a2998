#include "app/corvane_app.h"

#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

#include "app/app_window.h"
#include "app/navigator.h"
#include "app/snack_messenger.h"

namespace corvane {
namespace {

QPointer<CorvaneApp> gInstance;

// The home route until the home screen takes its place: a plain page with the product name.
QWidget* makeHomePage() {
    auto* page = new QWidget;
    page->setObjectName("homePage");
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(CorvaneApp::kTitle, page);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return page;
}

}  // namespace

CorvaneApp::CorvaneApp(std::unique_ptr<ProviderContainer> container, QObject* parent)
    : QObject(parent), container_(std::move(container)) {
    window_ = new AppWindow;
    window_->setWindowTitle(kTitle);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    navigator_ = new Navigator(makeHomePage());
    window_->setNavigator(navigator_);
    messenger_ = new SnackMessenger(window_, this);
    lifecycle_ = new AppLifecycleWatcher(window_, this);
    connect(lifecycle_, &AppLifecycleWatcher::notice, this, &CorvaneApp::lifecycleNotice);
    connect(window_, &AppWindow::closing, this, [this] { closing_ = true; });
    gInstance = this;
}

CorvaneApp::~CorvaneApp() {
    if (gInstance == this) {
        gInstance = nullptr;
    }
    delete window_;
}

void CorvaneApp::show() {
    window_->setGeometry(10, 10, 1280, 720);
    window_->show();
}

CorvaneApp* CorvaneApp::instance() {
    CorvaneApp* app = gInstance.data();
    if (app == nullptr || app->closing_ || app->window_.isNull()) {
        return nullptr;
    }
    return app;
}

void showSnack(const QString& text) {
    if (CorvaneApp* app = CorvaneApp::instance()) {
        app->messenger()->showSnack(text);
    }
}

void installStandardTranslations() {
    const QLocale locale = QLocale::system();
    if (locale.language() != QLocale::English && locale.language() != QLocale::Hungarian) {
        return;
    }
    auto* translator = new QTranslator(qApp);
    if (translator->load(locale, "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

int runCorvane(const QStringList& arguments) {
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char programName[] = "corvane";
    static char* argv[] = {programName, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName(CorvaneApp::kTitle);
    QApplication::setApplicationDisplayName(CorvaneApp::kTitle);
    Q_UNUSED(arguments);  // the arguments reach the application but are not read
    installStandardTranslations();

    CorvaneApp app(std::make_unique<ProviderContainer>(productionPlatformServices()));
    app.show();
    return QApplication::exec();
}

}  // namespace corvane
