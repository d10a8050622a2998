// What the program does with image bytes that are no raster image: vector images are refused
// before any image reader sees them, so nothing they link to is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <string>
#include <thread>

#include "await_task.h"
#include "enrollment/visual_code_enrollment.h"
#include "norrin_visual_code/visual_code_error.h"

namespace corvane {
namespace {

constexpr const char* kVectorRefused =
    "Vector images (SVG, PDF, PostScript) are not read; use a photo or a PNG or JPEG file";

// An SVG of many circles that also pulls in the file at `linked`.
std::string svgLinking(const std::string& linked, const std::string& prolog = "") {
    std::string svg = prolog +
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"4000\" height=\"4000\">"
                      "<image x=\"0\" y=\"0\" width=\"4000\" height=\"4000\" xlink:href=\"file://" +
                      linked + "\"/>";
    for (int i = 0; i < 20000; ++i) {
        svg += "<circle cx=\"" + std::to_string(i % 4000) + "\" cy=\"" + std::to_string(i / 5) +
               "\" r=\"40\"/>";
    }
    return svg + "</svg>";
}

// The message of the image error the program raises for `bytes`, or "(no error)".
std::string refusalOf(const std::string& bytes) {
    try {
        test::awaitTask(VisualCodeEnrollment::tryDecodeImage(
            QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    } catch (const norrin::VisualCodeImageError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(ImageInput, VectorImagesAreRefusedWithoutOpeningWhatTheyLink) {
    QTemporaryDir folder;
    // A pipe as the linked file: whoever opens it for reading meets the writer below, which
    // notes whether that happened before the read was over.
    const std::string linked = (folder.path() + "/linked.png").toStdString();
    ASSERT_EQ(::mkfifo(linked.c_str(), 0600), 0);
    std::atomic<bool> readOver{false};
    std::atomic<bool> openedDuringRead{false};
    std::thread writer([&] {
        const int fd = ::open(linked.c_str(), O_WRONLY);
        openedDuringRead = !readOver.load();
        if (fd >= 0) {
            ::close(fd);
        }
    });

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"svg", svgLinking(linked)},
        {"svg with prolog and byte-order mark",
         svgLinking(linked, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n")},
        {"compressed svg", std::string("\x1F\x8B\x08\x00", 4) + std::string(64, '\x01')},
        {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n"},
        {"postscript", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(c.bytes), kVectorRefused) << c.name;
    }

    readOver = true;
    const int release = ::open(linked.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) {
        ::close(release);
    }
    EXPECT_FALSE(openedDuringRead.load());
}

TEST(ImageInput, BytesOfNoImageFormatAreNoCodeAndDamagedRastersAnError) {
    const VisualEnrollResult text = test::awaitTask(
        VisualCodeEnrollment::tryDecodeImage(QByteArray("just some words, not a picture")));
    EXPECT_EQ(text.fail, VisualEnrollFail::noCode);
    EXPECT_EQ(refusalOf(std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, '\0'))
                  .rfind("Cannot decode image", 0),
              0u);
}

}  // namespace
}  // namespace corvane
