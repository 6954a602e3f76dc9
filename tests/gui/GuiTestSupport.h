// Shared set-up of the widget tests: a temporary settings folder, a recorder
// for message boxes, and a main window built on them.
#pragma once

#include "KelvaneMain.h"
#include "Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetMessageHook(
            [this](const QString& kind, const QString& text) { messages << kind + u':' + text; });
    }
    void TearDown() override { SetMessageHook({}); }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("registry.reg")); }
    QString dirPath(const QString& name) const { return m_dir.filePath(name); }
    static QString binDir() { return QStringLiteral(KELVANE_TEST_BIN_DIR); }
    static QString helper(const QString& name) { return binDir() + u'/' + name; }

    void writeSettings(const QByteArray& text) {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray readSettings() const {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<TKelvaneForm> makeForm(const QString& launcher = binDir() + "/tessaly") {
        return std::make_unique<TKelvaneForm>(settingsPath(), launcher);
    }

    // Processes events until done() holds or timeoutMs passes.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QStringList messages;

private:
    QTemporaryDir m_dir;
};
