// The About box shows the one version number that --version and the package show.
#include "About.h"
#include "KelvaneVersion.h"

#include <QTextEdit>
#include <gtest/gtest.h>

TEST(AboutVersion, ShowsTheProjectVersion) {
    TAboutDlg about;
    const auto* memo = about.findChild<QTextEdit*>(QStringLiteral("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("\nKelvane  ver " KELVANE_VERSION "\n"));
}
