#include "app/font_configuration_warmup.h"

#ifdef CORVANE_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace corvane {

FontConfigurationWarmup::FontConfigurationWarmup() {
#ifdef CORVANE_HAVE_FONTCONFIG
    // FcInit loads the configuration files and the font caches once per process; Qt's font
    // database calls it again later and finds the work done.
    worker_ = std::thread([] { FcInit(); });
#endif
}

FontConfigurationWarmup::~FontConfigurationWarmup() {
    finish();
}

void FontConfigurationWarmup::finish() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

}  // namespace corvane
