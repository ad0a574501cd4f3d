// Qt's own texts (standard buttons, the line edit's context menu, the file
// dialog) follow the interface language: Chinese from the system's Qt
// translations.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include "app/Translations.h"

namespace {

TEST(QtOwnTexts, ChineseInterfaceLoadsQtsChineseTranslations) {
    ASSERT_TRUE(QDir(QtTranslationsPath()).exists(QStringLiteral("qtbase_zh_CN.qm")))
        << "Qt's translations are missing (package qt6-translations-l10n)";
    // English: Qt's texts stay as they are.
    ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), kervia::Language::English));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

    ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), kervia::Language::Chinese));
    const struct {
        const char* context;
        const char* source;
        const char* chinese;
    } rows[] = {
        {"QPlatformTheme", "OK", "确定"},
        {"QPlatformTheme", "Cancel", "取消"},
        {"QWidgetTextControl", "&Copy", "复制(&C)"},
        {"QFileDialog", "&Open", "打开(&O)"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(QCoreApplication::translate(r.context, r.source), QString::fromUtf8(r.chinese)) << r.source;

    // What the operator sees: a message box's own button.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kervia"), QStringLiteral("x"), QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

}  // namespace
