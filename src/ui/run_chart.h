#pragma once

#include <QWidget>
#include <vector>

#include "core/model/options_file.h"
#include "core/model/run_history.h"

namespace keelvault::ui {

// A small chart of the last runs of a task, oldest on the left: a bar for
// each run's duration (scaled on the left) and a line through the sizes
// (scaled on the right). A failed run's bar is red, a cancelled one's grey;
// a good run that took twice the usual time, or made half the usual size,
// is marked amber, so it stands out among the others.
class RunChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownRuns = 30;
    static constexpr int kMinimumSlots = 15;

    // The options give the format of the start times in the tooltips.
    explicit RunChart(const CSystemOptions& options, QWidget* parent = nullptr);

    // The task's runs of its own engine, the last kShownRuns of them.
    void setRuns(const std::vector<RunRecord>& runs);
    const std::vector<RunRecord>& runs() const { return runs_; }
    // The run drawn at a point; -1 for none.
    int runAt(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect plotRect() const;
    QRectF slotRect(int index) const;

    CSystemOptions options_;
    std::vector<RunRecord> runs_;
    std::vector<int> trends_;
};

}  // namespace keelvault::ui
