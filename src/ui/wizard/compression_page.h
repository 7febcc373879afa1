/*
 * Declares the page with the checkbox that turns gzip compression of the SQL backup file on and
 * the slider for its level, with the level's labels. The hosts call load() on entering the page
 * and accept() on leaving it.
 */
#pragma once

#include "ui/wizard/page_content.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace keelvault::ui {

// "Compression Options": gzip the SQL backup file, and how hard.
class CompressionContent : public PageContent {
    Q_OBJECT
public:
    CompressionContent(PageContext& context, PageMode mode, QWidget* parent = nullptr);

    QString title() const override { return tr("Compression Options"); }
    QCheckBox* compressBox() const { return compress_; }
    QSlider* levelSlider() const { return level_; }

protected:
    void load() override;
    bool accept() override;

private:
    void enableLevel();

    QCheckBox* compress_;
    QSlider* level_;
    QList<QLabel*> labels_;
};

}  // namespace keelvault::ui
