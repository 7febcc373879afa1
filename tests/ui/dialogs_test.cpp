/*
 * Checks the tip dialog. It opens one past the stored tip index and wraps to the first tip after
 * the last, or when the stored value is out of range. Previous and Next wrap around the twelve
 * tips. Only Close writes the shown index and the startup checkbox into the options and calls the
 * save callback, once.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "scripted_prompter.h"
#include "ui/dialogs/tip_dialog.h"

namespace keelvault::test {
namespace {

TEST(TipDialogTest, OpensAfterTheStoredTipAndWrapsBothWays) {
    struct Case {
        int32_t stored;
        int opens_at;
    };
    // Index 11 is the last of twelve tips, so a stored 10 opens at 11 while 11 wraps to 0; -1 and
    // 40 also land on 0.
    for (const Case c : {Case{-1, 0}, Case{3, 4}, Case{10, 11}, Case{11, 0}, Case{40, 0}}) {
        CSystemOptions options;
        options.last_tip = c.stored;
        ui::TipDialog dialog(options, nullptr);
        EXPECT_EQ(dialog.currentIndex(), c.opens_at) << c.stored;
    }

    CSystemOptions options;
    options.last_tip = 11;
    int saves = 0;
    ui::TipDialog dialog(options, [&] { ++saves; });
    EXPECT_EQ(dialog.counterText(), QStringLiteral("Tip 1 of 12"));
    EXPECT_TRUE(dialog.currentText().startsWith(QStringLiteral("\nWelcome to the Keelvault Professional Edition 2.0!")));
    dialog.previousButton()->click();
    EXPECT_EQ(dialog.counterText(), QStringLiteral("Tip 12 of 12"));
    EXPECT_EQ(dialog.currentText(),
              QStringLiteral("\nYou can view backups list and create a restore task at Backups List dialog."));
    dialog.nextButton()->click();
    dialog.nextButton()->click();
    EXPECT_EQ(dialog.counterText(), QStringLiteral("Tip 2 of 12"));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(options.last_tip, 11);  // nothing stored before Close

    dialog.showOnStartUpBox()->setChecked(false);
    dialog.closeButton()->click();
    EXPECT_EQ(saves, 1);
    // "Tip 2 of 12" is index 1, so the tip on screen at Close is what gets stored.
    EXPECT_EQ(options.last_tip, 1);
    EXPECT_EQ(options.show_tips, 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace keelvault::test
