// Every icon the program shows (the ones its resource files list) and every
// size of the application icon that is installed loads and shows something:
// not a blank, a single flat colour or a fully transparent square.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QXmlStreamReader>

namespace {

const QString kSourceDir = QStringLiteral(KERVIA_SOURCE_DIR);

// The PNG files a .qrc file compiles in, as absolute paths.
QStringList PngsOfResourceFile(const QString& qrcPath) {
    QFile file(qrcPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QDir base = QFileInfo(qrcPath).absoluteDir();
    QStringList pngs;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("file")) {
            const QString name = xml.readElementText().trimmed();
            if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
                pngs << QDir::cleanPath(base.absoluteFilePath(name));
        }
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(qrcPath) << ": " << qPrintable(xml.errorString());
    return pngs;
}

QStringList ResourcePngs() {
    QStringList pngs;
    const QDir src(kSourceDir + QStringLiteral("/src"));
    for (const QString& folder : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(src.filePath(folder));
        for (const QString& qrc : dir.entryList({QStringLiteral("*.qrc")}, QDir::Files))
            pngs << PngsOfResourceFile(dir.filePath(qrc));
    }
    return pngs;
}

// Why an image would look blank, or an empty string when it shows something:
// at least a twentieth of it visible, in at least two colours.
std::string BlankReason(const QImage& image) {
    if (image.isNull()) return "does not load";
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qsizetype visible = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 64) continue;
            ++visible;
            colours.insert(line[x] | 0xff000000u);
        }
    }
    const qsizetype area = qsizetype(argb.width()) * argb.height();
    if (visible * 20 < area) return "is (almost) fully transparent";
    if (colours.size() < 2) return "is a single flat colour";
    return {};
}

TEST(IconsTest, EveryResourceIconShowsSomething) {
    const QStringList pngs = ResourcePngs();
    // The main toolbar's three commands and the preview's at least.
    ASSERT_GE(pngs.size(), 13) << "resource files not found under " << qPrintable(kSourceDir);
    for (const QString& png : pngs) {
        SCOPED_TRACE(png.toStdString());
        ASSERT_TRUE(QFileInfo::exists(png)) << "listed in a resource file but missing";
        EXPECT_EQ(BlankReason(QImage(png)), "");
    }
}

TEST(IconsTest, ApplicationIconInEveryInstalledSize) {
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString path = kSourceDir + QStringLiteral("/res/icons/kervia-%1.png").arg(size);
        SCOPED_TRACE(path.toStdString());
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(BlankReason(image), "");
    }
    EXPECT_TRUE(QFileInfo::exists(kSourceDir + QStringLiteral("/res/icons/kervia.svg")));
}

// The check itself tells blank images from drawn ones.
TEST(IconsTest, BlankImagesAreRecognised) {
    QImage transparent(32, 32, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QImage flat(32, 32, QImage::Format_ARGB32);
    flat.fill(Qt::white);
    QImage drawn = flat;
    for (int i = 0; i < 32; ++i) drawn.setPixel(i, i, qRgb(0, 0, 0));
    QImage faint = transparent;
    for (int i = 0; i < 32; ++i) faint.setPixel(i, 0, qRgb(0, 0, 0));

    EXPECT_NE(BlankReason(QImage()), "");
    EXPECT_NE(BlankReason(transparent), "");
    EXPECT_NE(BlankReason(flat), "");
    EXPECT_NE(BlankReason(faint), "");
    EXPECT_EQ(BlankReason(drawn), "");
}

}  // namespace
