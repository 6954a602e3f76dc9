// The lookup by object name that the widget tests reach every form through.
#include "GuiTestSupport.h"

#include <gtest/gtest-spi.h>

namespace {

// Looks name up and expects it to fail the test with a message holding
// expected, and to stop the caller.
template <typename T>
void ExpectNotFound(const QObject* owner, const char* name, const char* expected) {
    bool thrown = false;
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                Named<T>(owner, name);
            } catch (const std::logic_error&) {
                thrown = true;
            }
        },
        expected);
    EXPECT_TRUE(thrown) << name;
}

} // namespace

TEST(Named, FindsTheOneObjectOfThatNameAtAnyDepth) {
    QWidget window;
    auto* panel = new QWidget(&window);
    auto* edit = new QLineEdit(panel);
    edit->setObjectName(QStringLiteral("Cmdline"));
    auto* item = new QAction(&window);
    item->setObjectName(QStringLiteral("StopItem"));
    // A widget of another type under the same name does not count.
    (new QPushButton(&window))->setObjectName(QStringLiteral("Cmdline"));

    EXPECT_EQ(Named<QLineEdit>(&window, "Cmdline"), edit);
    EXPECT_EQ(Named<QAction>(&window, "StopItem"), item);
}

TEST(Named, MissingOrDoubledNameFailsNamingIt) {
    QWidget window;
    (new QLineEdit(&window))->setObjectName(QStringLiteral("ToolEdit"));
    (new QPushButton(&window))->setObjectName(QStringLiteral("OkBtn"));
    (new QPushButton(&window))->setObjectName(QStringLiteral("OkBtn"));

    ExpectNotFound<QLineEdit>(&window, "TitleEdit", "no QLineEdit named \"TitleEdit\" in QWidget");
    ExpectNotFound<QPushButton>(&window, "ToolEdit", "no QPushButton named \"ToolEdit\"");
    ExpectNotFound<QPushButton>(&window, "OkBtn", "more than one QPushButton named \"OkBtn\"");
    ExpectNotFound<QLineEdit>(nullptr, "ToolEdit", "in a missing form");
}
