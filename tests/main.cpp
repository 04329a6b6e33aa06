#include "toolkit/fonts.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    return RUN_ALL_TESTS();
}
